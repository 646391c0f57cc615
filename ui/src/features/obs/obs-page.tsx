import { ActionButton } from '../../components/action-button';
import { Icon } from '../../components/icon';
import { useSendIntent } from '../../components/intent';
import { Panel } from '../../components/panel';
import { PasswordField } from '../../components/password-field';
import { TextField } from '../../components/text-field';
import type { PageProps } from '../../lib/page';
import '../../styles/obs.css';
import type { ObsPageModel, SceneEntry } from './model';

function SceneButton({ entry }: { entry: SceneEntry }) {
  const send = useSendIntent();
  return (
    <button
      type="button"
      className={`btn btn-compact obs-scene${entry.selected ? ' is-selected' : ''}`}
      aria-pressed={entry.selected}
      title={entry.title}
      dir="auto"
      onClick={() => send(entry.intent)}
    >
      {entry.name}
    </button>
  );
}

/** OBS integration: connection, readiness, settings, scene and source commands. */
export function ObsPage({ page: model }: PageProps<ObsPageModel>) {
  const { connection, readiness, form, note, statusLine, scenes } = model;
  const tone = connection.state === 'connected' ? 'tone-ok' : connection.state === 'connecting' ? 'tone-warning' : '';
  return (
    <Panel wide label={model.title}>
      <div className="obs-head">
        <h3 className="panel-title">{model.title}</h3>
        <div className="obs-status-row">
          <span className={`pill ${tone}`} data-state={connection.state} role="status">
            <span className="pill-dot" />
            {connection.label}
          </span>
          <ActionButton action={model.copyUrl} compact />
          <ActionButton action={model.testOverlay} compact />
        </div>
      </div>

      <section className="obs-card" aria-labelledby="obs-ready-title">
        <h4 id="obs-ready-title">{readiness.title}</h4>
        <p className="muted">{readiness.help}</p>
        <ul className="obs-steps">
          {readiness.steps.map((step) => (
            <li key={step.id} className={`obs-step${step.ready ? ' is-ready' : ''}`} data-ready={step.ready}>
              <Icon name={step.ready ? 'badge-check' : 'circle'} size={18} />
              <span className="obs-step-label">{step.label}</span>
              <span className="obs-step-detail">{step.detail}</span>
            </li>
          ))}
        </ul>
        <p className="obs-url-line">
          <span className="muted">{readiness.urlLabel}</span>
          <code dir="ltr">{readiness.url}</code>
        </p>
      </section>

      <div className="obs-form">
        <TextField label={form.url.label} value={form.url.value} intent={form.url.intent} type="url" inputMode="url" />
        <PasswordField
          label={form.password.label}
          intent={form.password.intent}
          placeholder={form.password.placeholder}
          kept={form.password.isSet}
          dir="ltr"
        />
        <TextField label={form.scene.label} value={form.scene.value} intent={form.scene.intent} placeholder={form.scene.placeholder} />
        <TextField label={form.source.label} value={form.source.value} intent={form.source.intent} />
      </div>

      <div className="obs-actions" aria-busy={model.busy}>
        {model.actions.map((action) => (
          <ActionButton
            key={action.id}
            action={action}
            variant={action.id === 'connect' || action.id === 'createUpdateSource' ? 'primary' : 'secondary'}
          />
        ))}
      </div>

      <p className="obs-note">
        <span>{note.label}: </span>
        <code dir="ltr">{note.url}</code>
      </p>

      {model.manualSource ? (
        <section className="obs-manual" role="note" aria-label={model.manualSource.title}>
          <strong>{model.manualSource.title}</strong>
          <p>{model.manualSource.help}</p>
          <code dir="ltr">{model.manualSource.url}</code>
        </section>
      ) : null}

      {statusLine.text ? (
        <p className={`obs-status-line${statusLine.error ? ' is-error' : ''}`} role={statusLine.error ? 'alert' : 'status'}>
          {statusLine.text}
        </p>
      ) : null}

      {scenes && scenes.entries.length > 0 ? (
        <div className="obs-scenes" role="group" aria-label={scenes.label}>
          <span className="obs-scenes-label">{scenes.label}</span>
          {scenes.entries.map((entry) => (
            <SceneButton key={entry.name} entry={entry} />
          ))}
        </div>
      ) : null}
    </Panel>
  );
}
