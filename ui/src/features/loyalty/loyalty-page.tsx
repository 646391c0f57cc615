import { LinkCards, MirrorHead, PreviewBlock } from '../../components/mirror-kit';
import { Panel } from '../../components/panel';
import type { PageProps } from '../../lib/page';
import '../../styles/community.css';
import '../../styles/service.css';
import type { LoyaltyPageModel } from './model';

/** The loyalty program mirrored from the web dashboard. */
export function LoyaltyPage({ page: model }: PageProps<LoyaltyPageModel>) {
  const { leaderboard, side } = model;
  return (
    <div className="service-stack loyalty-page">
      <MirrorHead head={model.head} counters={model.counters} />
      <PreviewBlock block={model.preview} />
      <div className="community-columns">
        <Panel wide label={leaderboard.title}>
          <h3 className="panel-title">{leaderboard.title}</h3>
          {leaderboard.rows.length === 0 ? (
            <>
              <p>{leaderboard.empty}</p>
              <p className="muted">{leaderboard.emptyHelp}</p>
            </>
          ) : (
            <ol className="mirror-rows">
              {leaderboard.rows.map((row, index) => (
                <li key={`${row.rank}-${index}`} className="mirror-row community-rank-row">
                  <strong className="community-rank">{row.rank}</strong>
                  <span>
                    <strong dir="auto">{row.username}</strong>
                    <small className="muted" dir="auto">
                      {row.tier}
                    </small>
                  </span>
                  <strong>{row.points}</strong>
                </li>
              ))}
            </ol>
          )}
        </Panel>
        <Panel label={side.title}>
          <h3 className="panel-title">{side.title}</h3>
          <p dir="auto" className={side.hasReply ? '' : 'muted'}>
            {side.reply}
          </p>
          {side.code ? <code dir="ltr">{side.code}</code> : null}
          <h4>{side.tiersTitle}</h4>
          <ul className="mirror-lines">
            {side.tiers.map((tier) => (
              <li key={tier} dir="auto">
                {tier}
              </li>
            ))}
          </ul>
        </Panel>
      </div>
      <LinkCards links={model.links} />
    </div>
  );
}
