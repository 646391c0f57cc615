import { CardCounters, MirrorHead, PreviewCard } from '../../components/mirror-kit';
import { Panel } from '../../components/panel';
import type { PageProps } from '../../lib/page';
import '../../styles/community.css';
import '../../styles/service.css';
import type { RankingsPageModel } from './model';

/** The ranking settings, the leaderboard of the live and the ranking widgets with their links. */
export function RankingsPage({ page: model }: PageProps<RankingsPageModel>) {
  return (
    <div className="service-stack rankings-page">
      <MirrorHead head={model.head} counters={model.counters} />
      {model.notice ? (
        <p className="mirror-notice" role="note">
          {model.notice}
        </p>
      ) : null}
      <div className="community-columns">
        <Panel wide label={model.leaderboard.title}>
          <h3 className="panel-title">{model.leaderboard.title}</h3>
          {model.leaderboard.rows.length === 0 ? (
            <p className="muted">{model.leaderboard.empty}</p>
          ) : (
            <ol className="mirror-rows community-board">
              {model.leaderboard.rows.map((row) => (
                <li key={row.rank} className="mirror-row community-rank-row">
                  <strong className="community-rank">{row.rank}</strong>
                  <span>
                    <strong dir="auto">{row.name}</strong>
                    <small className="muted">{row.detail}</small>
                  </span>
                  <strong>{row.points}</strong>
                </li>
              ))}
            </ol>
          )}
        </Panel>
        <Panel label={model.settings.title}>
          <h3 className="panel-title">{model.settings.title}</h3>
          <CardCounters counters={model.settings.counters} />
        </Panel>
      </div>
      {model.cards.length > 0 ? (
        <div className="mirror-grid">
          {model.cards.map((card) => (
            <PreviewCard key={card.id} card={card}>
              <CardCounters counters={card.details.counters} />
            </PreviewCard>
          ))}
        </div>
      ) : null}
    </div>
  );
}
