import { ActionButton } from '../../components/action-button';
import { FigureGrid } from '../../components/figure-grid';
import { Panel } from '../../components/panel';
import { TextField } from '../../components/text-field';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import type { LiveCapturePageModel } from './model';

/** The cloud capture controls and the live snapshot the last sync brought. */
export function LiveCapturePage({ page }: PageProps<LiveCapturePageModel>) {
  const { capture, snapshot } = page;
  return (
    <div className="service-stack">
      <Panel wide label={capture.title}>
        <div className="service-head">
          <div>
            <h3 className="panel-title">{capture.title}</h3>
            <p>
              <strong>{capture.headline}</strong>
            </p>
            <p className="muted">{capture.subtitle}</p>
          </div>
          <span className={`pill tone-${capture.status.tone}`}>{capture.status.label}</span>
        </div>
        {/* The token column is taller (its help line): keep the username field its own height. */}
        <div className="form-grid" style={{ alignItems: 'start' }}>
          <TextField
            label={capture.username.label}
            value={capture.username.value}
            placeholder={capture.username.placeholder}
            intent={capture.username.intent}
          />
          <div className="field">
            <span className="field-label">{capture.token.label}</span>
            <output className="field-input token-value" dir="ltr">
              {capture.token.value}
            </output>
            <span className="muted">{capture.token.help}</span>
          </div>
        </div>
        <div className="service-actions">
          {capture.actions.map((action) => (
            <ActionButton key={action.id} action={action} variant={action.id === 'start' ? 'primary' : 'secondary'} />
          ))}
        </div>
        <FigureGrid figures={capture.figures} />
        {capture.error ? (
          <p className="status-line is-error" role="alert" dir="auto">
            {capture.error}
          </p>
        ) : null}
      </Panel>

      <Panel wide label={snapshot.title}>
        <div className="service-head">
          <div>
            <h3 className="panel-title">{snapshot.title}</h3>
            <p className="muted">{snapshot.subtitle}</p>
          </div>
          <span className={`pill tone-${snapshot.live ? 'ok' : 'idle'}`}>{snapshot.headline}</span>
          <span className="muted" dir="ltr">
            {snapshot.seq}
          </span>
        </div>
        <FigureGrid figures={snapshot.figures} />
        <div className="snapshot-lists">
          {snapshot.lists.map((list) => (
            <section key={list.id} aria-label={list.title}>
              <h4 className="list-title">{list.title}</h4>
              {list.rows.length === 0 ? (
                <p className="muted">{list.empty}</p>
              ) : (
                <ul className="event-list">
                  {list.rows.map((row, index) => (
                    <li key={index} className="event-row">
                      <span className="badge">{row.label}</span>
                      <span className="event-main">
                        <strong dir="auto">{row.name}</strong>
                        <span className="muted" dir="auto">
                          {row.text}
                        </span>
                      </span>
                      <span className="event-meta" dir="auto">
                        {row.side}
                      </span>
                    </li>
                  ))}
                </ul>
              )}
            </section>
          ))}
        </div>
      </Panel>
    </div>
  );
}
