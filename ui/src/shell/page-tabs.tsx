import type { TabsModel } from '../lib/protocol';
import { Icon } from '../components/icon';
import { NavLink } from './nav-link';

/** The pages of the current section as links; a click navigates through the core. */
export function PageTabs({ model }: { model: TabsModel }) {
  return (
    <nav className="page-tabs" aria-label={model.label}>
      {model.groups.map((group) => (
        <div key={group.id} className="tab-group" role="group" aria-label={group.label}>
          <span className="tab-group-label">{group.label}</span>
          <div className="tab-row">
            {group.pages.map((page) => (
              <NavLink key={page.id} href={page.href} intent={page.intent} active={page.active} className="tab">
                <Icon name={page.icon} size={16} />
                <span>{page.label}</span>
              </NavLink>
            ))}
          </div>
        </div>
      ))}
    </nav>
  );
}
