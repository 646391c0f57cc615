import type { TabsModel } from '../lib/protocol';
import { Icon } from '../components/icon';
import { useSendIntent } from '../components/intent';

export function PageTabs({ model }: { model: TabsModel }) {
  const send = useSendIntent();
  return (
    <nav className="page-tabs" aria-label={model.label}>
      {model.groups.map((group) => (
        <div key={group.id} className="tab-group" role="group" aria-label={group.label}>
          <span className="tab-group-label">{group.label}</span>
          <div className="tab-row">
            {group.pages.map((page) => (
              <button
                key={page.id}
                type="button"
                className={`tab${page.active ? ' is-active' : ''}`}
                aria-current={page.active ? 'page' : undefined}
                onClick={() => send(page.intent)}
              >
                <Icon name={page.icon} size={16} />
                <span>{page.label}</span>
              </button>
            ))}
          </div>
        </div>
      ))}
    </nav>
  );
}
