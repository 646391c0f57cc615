import type { Action } from '../lib/protocol';
import { ActionButton } from './action-button';
import { Icon } from './icon';

/** The question a restored backup's other server waits on (the core sends null when none). */
export interface OriginChangeModel {
  title: string;
  text: string;
  origin: string;
  current: string;
  actions: Action[];
}

/**
 * Asks the creator whether to switch to the server a restored backup names. The addresses are
 * shown left to right whatever the page's direction; switching is the primary action.
 */
export function OriginChange({ change }: { change: OriginChangeModel | null | undefined }) {
  if (!change) return null;
  return (
    <section className="notice notice-info origin-change" aria-label={change.title} data-origin-change="">
      <Icon name="triangle-alert" size={18} />
      <div className="origin-change-body">
        <strong>{change.title}</strong>
        <p>{change.text}</p>
        <code className="mirror-link" dir="ltr">
          {change.origin}
        </code>
        <div className="service-actions">
          {change.actions.map((action) => (
            <ActionButton key={action.id} action={action} compact variant={action.id === 'confirmOrigin' ? 'primary' : 'secondary'} />
          ))}
        </div>
      </div>
    </section>
  );
}
