import { ActionButton } from '../../components/action-button';
import { FigureGrid } from '../../components/figure-grid';
import { Panel } from '../../components/panel';
import { SelectField } from '../../components/select-field';
import { TextField } from '../../components/text-field';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import type { LiveInputPageModel, SimulatorField as Field } from './model';

/** One simulator field; each edit sends {field, value}. Text keeps its local value while focused. */
function SimulatorField({ field }: { field: Field }) {
  if (field.type === 'select') {
    return (
      <SelectField
        label={field.label}
        value={field.value}
        options={field.options ?? []}
        intent={field.intent}
        args={{ field: field.id }}
        disabled={!field.enabled}
      />
    );
  }
  return (
    <TextField
      label={field.label}
      value={field.value}
      intent={field.intent}
      args={{ field: field.id }}
      type={field.type}
      min={field.min}
      placeholder={field.placeholder}
      disabled={!field.enabled}
    />
  );
}

/** Live event input: the token, the start/stop button, the figures, the simulator, recent events. */
export function LiveInputPage({ page: model }: PageProps<LiveInputPageModel>) {
  const { simulator, recent } = model;
  return (
    <div className="service-stack">
      <Panel wide label={model.title}>
        <div className="service-head">
          <h3 className="panel-title">{model.title}</h3>
          <ActionButton action={model.toggle} variant="primary" />
        </div>
        <TextField
          label={model.token.label}
          value={model.token.value}
          placeholder={model.token.placeholder}
          intent={model.token.intent}
          secret={model.token.reveal}
          dir="ltr"
        />
        <FigureGrid figures={model.figures} />
        <p className={`status-line${model.statusTone === 'danger' ? ' is-error' : ''}`} role="status" dir="auto">
          {model.statusLine}
        </p>
      </Panel>

      <Panel wide label={simulator.title}>
        <div className="service-head">
          <div>
            <h3 className="panel-title">{simulator.title}</h3>
            <p className="muted">{simulator.help}</p>
          </div>
          <ActionButton action={simulator.simulate} />
        </div>
        <div className="form-grid">
          {simulator.fields.map((field) => (
            <SimulatorField key={field.id} field={field} />
          ))}
        </div>
      </Panel>

      <Panel wide label={recent.title}>
        <div className="service-head">
          <h3 className="panel-title">{recent.title}</h3>
          <ActionButton action={recent.clear} variant="ghost" compact />
        </div>
        {recent.entries.length === 0 ? (
          <div className="empty-note">
            <strong>{recent.emptyTitle}</strong>
            <p className="muted">{recent.emptyHelp}</p>
          </div>
        ) : (
          <ul className="event-list">
            {recent.entries.map((entry) => (
              <li key={entry.id} className="event-row">
                <span className="badge">{entry.kindLabel}</span>
                <span className="event-main">
                  <strong dir="auto">{entry.name}</strong>
                  <span className="muted" dir="auto">
                    {entry.detail}
                    {entry.country ? ` · ${entry.country}` : ''}
                  </span>
                </span>
                <span className="event-meta">
                  <span>{entry.actions}</span>
                  {/* The clock follows the regional format, not the page direction. */}
                  <time dir="auto">{entry.time}</time>
                </span>
              </li>
            ))}
          </ul>
        )}
      </Panel>
    </div>
  );
}
