import type { Intent } from '../lib/protocol';
import '../styles/records.css';
import { useSendIntent } from './intent';
import { LiveDetails, type LiveDetailsModel } from './live-details';
import { Panel } from './panel';

interface ArchiveEntry {
  id: string;
  number: string;
  started: string;
  open: boolean;
  state: string;
  figures: { id: string; label: string; value: string }[];
  selected: boolean;
  intent: Intent;
}

export interface LiveArchiveModel {
  title: string;
  help: string;
  savedLives: string;
  entries: ArchiveEntry[];
  details: LiveDetailsModel | null;
  emptyTitle: string;
  emptyHelp: string;
}

/** The saved lives as a list of buttons, with the chosen one's details beside it. */
export function LiveArchive({ model }: { model: LiveArchiveModel }) {
  const send = useSendIntent();
  return (
    <Panel wide label={model.title}>
      <header className="service-head">
        <h3 className="panel-title">{model.title}</h3>
        <span className="badge">{model.savedLives}</span>
      </header>
      <p className="muted">{model.help}</p>
      {model.entries.length === 0 ? (
        <div className="empty-note">
          <strong>{model.emptyTitle}</strong>
          <span className="muted">{model.emptyHelp}</span>
        </div>
      ) : (
        <div className="archive-layout">
          <ul className="archive-list">
            {model.entries.map((entry) => (
              <li key={entry.id}>
                <button
                  type="button"
                  className={`archive-entry${entry.selected ? ' is-selected' : ''}`}
                  aria-pressed={entry.selected}
                  onClick={() => send(entry.intent)}
                >
                  <span className="archive-entry-head">
                    <strong>{entry.number}</strong>
                    <span className={`sync-chip ${entry.open ? 'is-live' : ''}`}>{entry.state}</span>
                  </span>
                  <span className="muted">{entry.started}</span>
                  <span className="archive-figures">
                    {entry.figures.map((figure) => (
                      <span key={figure.id}>
                        <span className="muted">{figure.label}</span> {figure.value}
                      </span>
                    ))}
                  </span>
                </button>
              </li>
            ))}
          </ul>
          {model.details ? <LiveDetails model={model.details} /> : null}
        </div>
      )}
    </Panel>
  );
}
