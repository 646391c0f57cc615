import { useSendIntent } from '../../components/intent';
import { LiveDetails } from '../../components/live-details';
import { CardCounters, MirrorHead } from '../../components/mirror-kit';
import { Panel } from '../../components/panel';
import type { PageProps } from '../../lib/page';
import '../../styles/community.css';
import '../../styles/records.css';
import '../../styles/service.css';
import type { SupportersPageModel } from './model';

/** Who supports the creator in this live, and the lives saved before it. */
export function SupportersPage({ page: model }: PageProps<SupportersPageModel>) {
  const send = useSendIntent();
  const { top, list, history } = model;
  return (
    <div className="service-stack supporters-page">
      <MirrorHead head={model.head} counters={model.counters} />
      <div className="community-columns">
        <Panel label={top.title}>
          <h3 className="panel-title">{top.title}</h3>
          {top.supporter ? (
            <div className="community-top" data-top-supporter>
              <strong dir="auto" className="community-top-name">
                {top.supporter.name}
              </strong>
              <span className="muted">{top.supporter.line}</span>
              <CardCounters counters={top.supporter.counters} />
            </div>
          ) : (
            <p className="muted">{top.empty}</p>
          )}
        </Panel>
        <Panel wide label={list.title}>
          <h3 className="panel-title">{list.title}</h3>
          {list.entries.length === 0 ? (
            <p className="muted">{list.empty}</p>
          ) : (
            <ol className="mirror-rows">
              {list.entries.map((entry) => (
                <li key={entry.place} className="mirror-row community-supporter-row">
                  <strong className="community-rank">{entry.place}</strong>
                  <span>
                    <strong dir="auto">{entry.name}</strong>
                    <small className="muted">
                      {entry.coins} · {entry.points}
                    </small>
                    <small className="muted" dir="auto">
                      {entry.gifts}
                    </small>
                  </span>
                  <strong>{entry.giftCount}</strong>
                </li>
              ))}
            </ol>
          )}
        </Panel>
      </div>
      <Panel wide label={history.title}>
        <div className="service-head">
          <h3 className="panel-title">{history.title}</h3>
          <span className="badge">{history.count}</span>
        </div>
        {history.pills.length === 0 ? (
          <p className="muted">{history.empty}</p>
        ) : (
          <div className="community-pills" role="group" aria-label={history.title}>
            {history.pills.map((pill) => (
              <button
                key={pill.id}
                type="button"
                className="community-pill"
                aria-pressed={pill.selected}
                data-session={pill.id}
                onClick={() => send(pill.intent)}
              >
                <strong>{pill.started}</strong>
                <span className="muted">{pill.figures}</span>
                <span className="mirror-pill" data-enabled={pill.open}>
                  {pill.state}
                </span>
              </button>
            ))}
          </div>
        )}
        {history.details ? <LiveDetails model={history.details} /> : null}
      </Panel>
    </div>
  );
}
