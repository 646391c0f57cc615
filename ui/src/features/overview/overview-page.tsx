import { ActionButton } from '../../components/action-button';
import { FigureGrid } from '../../components/figure-grid';
import { Icon } from '../../components/icon';
import { useSendIntent } from '../../components/intent';
import { Panel } from '../../components/panel';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import '../../styles/overview.css';
import type { OverviewPageModel } from './model';

/** The landing page: hero with the next step, counters, setup checklist, recent lives, top supporter. */
export function OverviewPage({ page }: PageProps<OverviewPageModel>) {
  const send = useSendIntent();
  const { hero, setup, recentLives, supporter } = page;
  return (
    <div className="overview">
      <section className="overview-hero panel" aria-label={hero.title}>
        <div className="overview-hero-text">
          <span className="overview-eyebrow">{hero.eyebrow}</span>
          <h2 className="overview-title">{hero.title}</h2>
          <p className="overview-next" role="status" dir="auto">
            {hero.nextStep}
          </p>
          <div className="overview-live">
            <span className={`live-dot${hero.live.isLive ? ' is-live' : ''}`} aria-hidden="true" />
            <strong>{hero.live.label}</strong>
            <span className="muted">{hero.live.viewers}</span>
          </div>
        </div>
        <div className="service-actions overview-hero-actions">
          {hero.actions.map((action, index) => (
            <ActionButton key={action.id} action={action} variant={index === 0 ? 'primary' : 'secondary'} />
          ))}
        </div>
      </section>

      <FigureGrid figures={page.counters} />

      <Panel label={setup.title}>
        <div className="service-head">
          <div>
            <h3 className="panel-title">{setup.title}</h3>
            <p className="muted setup-count">{setup.readyCount}</p>
          </div>
          <span className={`pill ${setup.allDone ? 'tone-ok' : 'tone-warning'}`}>{setup.verdict}</span>
        </div>
        <div className="setup-bar" aria-hidden="true">
          <span style={{ inlineSize: `${Math.round((100 * setup.done) / Math.max(setup.total, 1))}%` }} />
        </div>
        <ul className="setup-tiles">
          {setup.items.map((item) => (
            <li key={item.id}>
              <a
                className={`setup-tile ${item.done ? 'is-done' : 'is-pending'}`}
                href={item.href}
                data-setup={item.id}
                onClick={(event) => {
                  event.preventDefault();
                  send(item.intent);
                }}
              >
                <Icon name={item.done ? 'badge-check' : 'circle'} size={18} />
                <span className="setup-tile-text">
                  <strong>{item.label}</strong>
                  <span className="muted" dir="auto">
                    {item.detail}
                  </span>
                </span>
              </a>
            </li>
          ))}
        </ul>
      </Panel>

      <div className="service-grid">
        <Panel label={recentLives.title}>
          <div className="service-head">
            <div>
              <h3 className="panel-title">{recentLives.title}</h3>
              <p className="muted">{recentLives.help}</p>
            </div>
            <ActionButton action={recentLives.openWeb} compact variant="ghost" />
          </div>
          {recentLives.sessions.length ? (
            <ul className="recent-lives">
              {recentLives.sessions.map((session) => (
                <li key={session.id}>
                  <button type="button" className="recent-live" onClick={() => send(session.intent)}>
                    <span className={`live-dot${session.active ? ' is-live' : ''}`} aria-hidden="true" />
                    <span className="recent-live-text">
                      <strong>{session.startedAt}</strong>
                      <span className="muted">{session.line}</span>
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          ) : (
            <p className="muted">{recentLives.empty}</p>
          )}
        </Panel>

        <Panel label={supporter.title}>
          <div>
            <h3 className="panel-title">{supporter.title}</h3>
            <p className="muted">{supporter.help}</p>
          </div>
          {supporter.top ? (
            <div className="top-supporter">
              <div className="top-supporter-head">
                <Icon name="crown" size={20} />
                <strong dir="auto">{supporter.top.name}</strong>
                <span className="pill tone-ok">
                  {supporter.top.points} {supporter.top.pointsLabel}
                </span>
              </div>
              <FigureGrid figures={supporter.top.counters} />
            </div>
          ) : (
            <p className="muted">{supporter.empty}</p>
          )}
          <h4 className="activity-title">{supporter.activityTitle}</h4>
          <ul className="activity-strip">
            {supporter.activity.map((item, index) => (
              <li key={`${item.id}-${index}`} dir="auto">
                {item.text}
              </li>
            ))}
          </ul>
        </Panel>
      </div>
    </div>
  );
}
