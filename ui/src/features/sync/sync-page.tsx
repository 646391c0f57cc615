import { ActionButton } from '../../components/action-button';
import { FigureGrid } from '../../components/figure-grid';
import { OriginChange } from '../../components/origin-change';
import { Panel } from '../../components/panel';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import '../../styles/records.css';
import type { EarlierBackups, SyncPageModel } from './model';

function EarlierBackupList({ earlier }: { earlier: EarlierBackups }) {
  return (
    <div className="note-card earlier-backups">
      <strong>{earlier.title}</strong>
      <p className="muted">{earlier.help}</p>
      {earlier.entries.length === 0 ? (
        <p className="muted">{earlier.empty}</p>
      ) : (
        <ul className="earlier-backup-list">
          {earlier.entries.map((entry) => (
            <li key={entry.name} className="earlier-backup-row">
              <span>{entry.savedAt}</span>
              <ActionButton action={entry.action} compact />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/** Local records: upload state, diagnostics, the settings backup, live history and recent logs. */
export function SyncPage({ page: model }: PageProps<SyncPageModel>) {
  const { history, logs } = model;
  return (
    <div className="service-stack">
      <Panel label={model.title}>
        <h3 className="panel-title">{model.title}</h3>
        <FigureGrid figures={model.figures} />
        <div className="service-actions">
          {model.actions.map((action) => (
            <ActionButton key={action.id} action={action} variant={action.id === 'uploadPending' ? 'primary' : 'secondary'} />
          ))}
        </div>
        <div className="note-card">
          <strong>{model.backup.title}</strong>
          <p className="muted">{model.backup.help}</p>
        </div>
        {model.backup.earlier ? <EarlierBackupList earlier={model.backup.earlier} /> : null}
        <OriginChange change={model.originChange} />
        {model.diagnosticsHelp ? <p className="help-line">{model.diagnosticsHelp}</p> : null}
      </Panel>
      <Panel label={history.title}>
        <h3 className="panel-title">{history.title}</h3>
        {history.entries.length === 0 ? (
          <div className="empty-note">
            <strong>{history.emptyTitle}</strong>
            <span className="muted">{history.emptyHelp}</span>
          </div>
        ) : (
          <ul className="session-list">
            {history.entries.map((entry) => (
              <li key={entry.id} className="session-row">
                <div className="session-head">
                  <strong>{entry.started}</strong>
                  <span className={`sync-chip ${entry.status === 'active' ? 'is-live' : ''}`}>{entry.statusLabel}</span>
                  <span className={`sync-chip ${entry.synced ? 'is-ok' : 'is-pending'}`}>{entry.syncLabel}</span>
                </div>
                <div className="session-counts">
                  <span>{entry.duration}</span>
                  {entry.counts.map((count) => (
                    <span key={count}>{count}</span>
                  ))}
                </div>
                <p className="muted session-line">{entry.line}</p>
              </li>
            ))}
          </ul>
        )}
      </Panel>
      <Panel label={logs.title}>
        <h3 className="panel-title">{logs.title}</h3>
        <ul className="log-list">
          {logs.entries.map((entry) => (
            <li key={entry.id} className={`log-row log-${entry.level}`}>
              <span className="log-level">{entry.level}</span>
              <span className="log-area">{entry.area}</span>
              <span className="log-message" dir="auto">
                {entry.message}
              </span>
            </li>
          ))}
        </ul>
      </Panel>
    </div>
  );
}
