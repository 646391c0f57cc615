import type { SidebarModel } from '../lib/protocol';
import { Brand } from '../components/brand';
import { Icon } from '../components/icon';
import { NavLink } from './nav-link';

export function Sidebar({ model }: { model: SidebarModel }) {
  return (
    <aside className="sidebar">
      <NavLink href={model.logo.href} intent={model.logo.intent} label={model.logo.label} className="sidebar-logo">
        <Brand wordmark={model.logo.wordmark} subtitle={model.logo.subtitle} />
      </NavLink>
      <nav className="sidebar-nav" aria-label={model.label}>
        <h2 className="sidebar-group-label">{model.groupLabel}</h2>
        <ul>
          {model.entries.map((entry) => (
            <li key={entry.id}>
              <NavLink href={entry.href} intent={entry.intent} active={entry.active} className="sidebar-entry">
                <Icon name={entry.icon} size={18} />
                <span>{entry.label}</span>
              </NavLink>
            </li>
          ))}
        </ul>
      </nav>
      <div className="sidebar-card">
        <strong>{model.card.title}</strong>
        <p>{model.card.body}</p>
      </div>
    </aside>
  );
}
