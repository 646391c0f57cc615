import { ActionButton } from '../../components/action-button';
import { Icon } from '../../components/icon';
import { LiveArchive } from '../../components/live-archive';
import { Panel } from '../../components/panel';
import type { PageProps } from '../../lib/page';
import type { WebDashboardPageModel } from './model';
import { QuickStartCard } from './quick-start-card';
import { WidgetLinksPanel } from './widget-links-panel';

/** The hub of the web dashboard's modules, each with its local page and its web page. */
export function WebDashboardPage({ page: model }: PageProps<WebDashboardPageModel>) {
  const hub = (
    <Panel wide label={model.title}>
      <h3 className="panel-title">{model.title}</h3>
      {model.moduleGroups.map((group) => (
        <section key={group.id} className="module-group" aria-labelledby={`module-group-${group.id}`}>
          <header className="module-group-head">
            <h4 id={`module-group-${group.id}`}>{group.label}</h4>
            {group.description ? <p className="muted">{group.description}</p> : null}
          </header>
          <ul className="module-grid">
            {group.links.map((link) => (
              <li key={link.path} className="module-card">
                <span className="module-icon">
                  <Icon name={link.icon} size={20} />
                </span>
                <span className="module-label">{link.label}</span>
                <span className="module-actions">
                  {link.actions.map((action) => (
                    <ActionButton key={action.id} action={action} compact variant={action.id === 'web' ? 'ghost' : 'secondary'} />
                  ))}
                </span>
              </li>
            ))}
          </ul>
        </section>
      ))}
      {model.help ? <p className="help-line">{model.help}</p> : null}
    </Panel>
  );
  return (
    <div className="service-stack">
      {model.quickStart ? <QuickStartCard model={model.quickStart} /> : null}
      {hub}
      {model.widgetLinks ? <WidgetLinksPanel model={model.widgetLinks} /> : null}
      {model.archive ? <LiveArchive model={model.archive} /> : null}
    </div>
  );
}
