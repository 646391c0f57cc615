import { ActionButton } from '../../components/action-button';
import { FigureGrid } from '../../components/figure-grid';
import { Icon } from '../../components/icon';
import { Panel } from '../../components/panel';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import '../../styles/overview.css';
import type { CreatorSetupPageModel } from './model';

/** Progress, links to the web onboarding, and the profile, onboarding, tools and preference cards. */
export function CreatorSetupPage({ page }: PageProps<CreatorSetupPageModel>) {
  const { progress, profile, onboarding, tools, preferences } = page;
  return (
    <div className="service-stack">
      <Panel label={page.title}>
        <div className="service-head">
          <div>
            <h3 className="panel-title">{progress.text}</h3>
            <p className="muted">{progress.subtitle}</p>
          </div>
          <div className="service-actions">
            {page.links.map((link) => (
              <ActionButton key={link.id} action={link} compact variant="ghost" />
            ))}
          </div>
        </div>
        <div
          className="setup-bar"
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={progress.percent}
          aria-label={progress.text}
        >
          <span style={{ inlineSize: `${progress.percent}%` }} />
        </div>
      </Panel>
      <div className="service-grid">
        <Panel label={profile.title}>
          <h3 className="panel-title">{profile.title}</h3>
          <FigureGrid figures={profile.fields} />
        </Panel>
        <Panel label={onboarding.state}>
          <h3 className="panel-title">
            <span className={`pill ${onboarding.completed ? 'tone-ok' : 'tone-warning'}`}>{onboarding.state}</span>
          </h3>
          <ul className="check-marks">
            {onboarding.checks.map((check) => (
              <li key={check.id} className={check.ready ? 'is-done' : 'is-pending'}>
                <Icon name={check.ready ? 'badge-check' : 'circle'} size={16} />
                <span>{check.label}</span>
              </li>
            ))}
          </ul>
          <FigureGrid figures={onboarding.fields} />
        </Panel>
        <Panel label={tools.title}>
          <h3 className="panel-title">{tools.title}</h3>
          {tools.items.length ? (
            <ul className="chip-list">
              {tools.items.map((item, index) => (
                <li key={`${item}-${index}`} className="chip">
                  {item}
                </li>
              ))}
            </ul>
          ) : (
            <p className="muted">{tools.empty}</p>
          )}
        </Panel>
        <Panel label={preferences.title}>
          <h3 className="panel-title">{preferences.title}</h3>
          <ul className="check-marks">
            {preferences.items.map((item) => (
              <li key={item.id} className={item.on ? 'is-done' : 'is-pending'}>
                <Icon name={item.on ? 'badge-check' : 'circle'} size={16} />
                <span>{item.text}</span>
              </li>
            ))}
          </ul>
        </Panel>
      </div>
    </div>
  );
}
