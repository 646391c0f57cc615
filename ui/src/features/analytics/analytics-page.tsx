import { CardCounters, Meter, MirrorHead } from '../../components/mirror-kit';
import { Panel } from '../../components/panel';
import type { PageProps } from '../../lib/page';
import '../../styles/community.css';
import '../../styles/service.css';
import type { AnalyticsPageModel } from './model';

/** The lives' figures from the saved sessions and the synced snapshot. */
export function AnalyticsPage({ page: model }: PageProps<AnalyticsPageModel>) {
  const { engagement, history, topSession, eventMix } = model;
  return (
    <div className="service-stack analytics-page">
      <MirrorHead head={model.head} counters={model.counters} />
      <Panel wide label={engagement.title}>
        <div className="service-head">
          <h3 className="panel-title">{engagement.title}</h3>
          <span className="badge">{engagement.subtitle}</span>
        </div>
        {/* Each bar is a list item with its value as text, so a screen reader reads the figures. */}
        <ol className="community-bars" aria-label={engagement.title}>
          {engagement.bars.map((bar) => (
            <li key={bar.label} className="community-bar" title={bar.label}>
              <span className="community-bar-fill" style={{ blockSize: `${Math.max(0, Math.min(100, bar.percent))}%` }} aria-hidden="true" />
              <span className="visually-hidden">{bar.label}</span>
            </li>
          ))}
        </ol>
      </Panel>
      <div className="community-columns">
        <Panel wide label={history.title}>
          <h3 className="panel-title">{history.title}</h3>
          <CardCounters counters={history.totals} />
          {history.sessions.length === 0 ? (
            <p className="muted">{history.empty}</p>
          ) : (
            <ul className="mirror-lines community-sessions">
              {history.sessions.map((session) => (
                <li key={session.id}>
                  <strong>{session.started}</strong>
                  <span className="muted">{session.events}</span>
                  <span>{session.duration}</span>
                </li>
              ))}
            </ul>
          )}
        </Panel>
        <Panel label={topSession.title}>
          <h3 className="panel-title">{topSession.title}</h3>
          {topSession.session ? (
            <>
              <strong>{topSession.session.started}</strong>
              <CardCounters counters={topSession.session.figures} />
            </>
          ) : (
            <p className="muted">{topSession.empty}</p>
          )}
        </Panel>
      </div>
      <Panel wide label={eventMix.title}>
        <h3 className="panel-title">{eventMix.title}</h3>
        {eventMix.rows.length === 0 ? (
          <p className="muted">{eventMix.empty}</p>
        ) : (
          <ul className="mirror-rows">
            {eventMix.rows.map((row) => (
              <li key={row.kind} className="community-mix-row" data-kind={row.kind}>
                <span dir="auto">{row.label}</span>
                <Meter percent={row.percent} label={`${row.label}: ${row.count} (${row.percent}%)`} />
                <strong>{row.count}</strong>
              </li>
            ))}
          </ul>
        )}
      </Panel>
    </div>
  );
}
