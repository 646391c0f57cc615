import { ActionButton } from '../components/action-button';
import { FigureGrid, type Figure } from '../components/figure-grid';
import { Panel } from '../components/panel';
import type { PageProps } from '../lib/page';
import type { Action } from '../lib/protocol';
import '../styles/service.css';
import '../styles/records.css';

interface HistoryEntry {
  id: string;
  started: string;
  status: string;
  statusLabel: string;
  duration: string;
  counts: string[];
  synced: boolean;
  syncLabel: string;
  line: string;
}

interface LogEntry {
  id: string;
  level: string;
  area: string;
  message: string;
}

interface SyncModel {
  title: string;
  figures: Figure[];
  actions: Action[];
  backup: { title: string; help: string };
  diagnosticsHelp: string;
  history: { title: string; entries: HistoryEntry[]; emptyTitle: string; emptyHelp: string };
  logs: { title: string; entries: LogEntry[] };
}

/** Local records: upload state, diagnostics, the settings backup, live history and recent logs. */
export function SyncPage({ page }: PageProps) {
  const model = page as unknown as Partial<SyncModel>;
  const history = model.history;
  const logs = model.logs;
  return (
    <div className="service-stack">
      <Panel label={model.title}>
        <h3 className="panel-title">{model.title}</h3>
        <FigureGrid figures={model.figures ?? []} />
        <div className="service-actions">
          {(model.actions ?? []).map((action) => (
            <ActionButton key={action.id} action={action} variant={action.id === 'uploadPending' ? 'primary' : 'secondary'} />
          ))}
        </div>
        {model.backup ? (
          <div className="note-card">
            <strong>{model.backup.title}</strong>
            <p className="muted">{model.backup.help}</p>
          </div>
        ) : null}
        {model.diagnosticsHelp ? <p className="help-line">{model.diagnosticsHelp}</p> : null}
      </Panel>
      {history ? (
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
      ) : null}
      {logs ? (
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
      ) : null}
    </div>
  );
}
