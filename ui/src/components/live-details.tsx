import type { Action } from '../lib/protocol';
import { ActionButton } from './action-button';

interface Labelled {
  id: string;
  label: string;
  value: string;
}

interface Supporter {
  place: string;
  name: string;
  points: string;
  side: string;
}

interface Gift {
  count: string;
  name: string;
  coins: string;
  senders: string;
}

interface ActivityRow {
  id: string;
  kind: string;
  kindLabel: string;
  name: string;
  detail: string;
  actions: string;
  time: string;
}

interface Section<Row> {
  title: string;
  entries: Row[];
  empty: string;
}

export interface LiveDetailsModel {
  id: string;
  title: string;
  badge: string;
  export: Action | null;
  synced: boolean;
  syncLabel: string;
  times: Labelled[];
  totals: Labelled[];
  supporters: Section<Supporter>;
  gifts: Section<Gift>;
  activity: Section<ActivityRow>;
}

function LabelledList({ items }: { items: Labelled[] }) {
  return (
    <dl className="details-grid">
      {items.map((item) => (
        <div key={item.id} className="details-cell">
          <dt>{item.label}</dt>
          <dd dir="auto">{item.value}</dd>
        </div>
      ))}
    </dl>
  );
}

/** One archived live: its times, totals, top supporters, gifts and every saved event. */
export function LiveDetails({ model }: { model: LiveDetailsModel }) {
  return (
    <section className="live-details" aria-label={model.title}>
      <header className="live-details-head">
        <h4>{model.title}</h4>
        <span className="badge">{model.badge}</span>
        <span className={`sync-chip ${model.synced ? 'is-ok' : 'is-pending'}`}>{model.syncLabel}</span>
        {model.export ? <ActionButton action={model.export} compact /> : null}
      </header>
      <LabelledList items={model.times} />
      <LabelledList items={model.totals} />
      <div className="details-columns">
        <section>
          <h5 className="list-title">{model.supporters.title}</h5>
          {model.supporters.entries.length === 0 ? (
            <p className="muted">{model.supporters.empty}</p>
          ) : (
            <ol className="rank-list">
              {model.supporters.entries.map((row) => (
                <li key={row.place} className="rank-row">
                  <span className="rank-place">{row.place}</span>
                  <span className="rank-main">
                    <bdi className="rank-name">{row.name}</bdi>
                    <span className="muted">{row.points}</span>
                  </span>
                  <bdi className="rank-side">{row.side}</bdi>
                </li>
              ))}
            </ol>
          )}
        </section>
        <section>
          <h5 className="list-title">{model.gifts.title}</h5>
          {model.gifts.entries.length === 0 ? (
            <p className="muted">{model.gifts.empty}</p>
          ) : (
            <ul className="rank-list">
              {model.gifts.entries.map((row) => (
                <li key={row.name} className="rank-row">
                  <span className="rank-place">{row.count}</span>
                  <span className="rank-main">
                    <bdi className="rank-name">{row.name}</bdi>
                    <span className="muted">{row.coins}</span>
                  </span>
                  <span className="rank-side">{row.senders}</span>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
      <section>
        <h5 className="list-title">{model.activity.title}</h5>
        {model.activity.entries.length === 0 ? (
          <p className="muted">{model.activity.empty}</p>
        ) : (
          <ul className="event-list activity-list">
            {model.activity.entries.map((row) => (
              <li key={row.id} className="event-row">
                <span className="kind-chip">{row.kindLabel}</span>
                <span className="event-main">
                  <bdi className="rank-name">{row.name}</bdi>
                  {/* The page's direction: a comment in the other script stays a run inside it. */}
                  <span className="muted">{row.detail}</span>
                </span>
                <span className="event-meta">
                  <span>{row.actions}</span>
                  <span className="muted">{row.time}</span>
                </span>
              </li>
            ))}
          </ul>
        )}
      </section>
    </section>
  );
}
