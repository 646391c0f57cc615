import type { MouseEvent } from 'react';
import type { Action } from '../lib/protocol';
import { Icon } from './icon';
import { useSendIntent } from './intent';

interface Props {
  action: Action;
  variant?: 'primary' | 'secondary' | 'ghost';
  compact?: boolean;
  /** Draws only the icon; the label becomes the accessible name and tooltip. */
  iconOnly?: boolean;
}

/**
 * A button (or, when the action carries an address, a link) that sends the action's intent. Links
 * keep their address for the status bar and the accessibility tree, but the click goes to the core,
 * which decides how to open it.
 */
export function ActionButton({ action, variant = 'secondary', compact = false, iconOnly = false }: Props) {
  const send = useSendIntent();
  const className = `btn btn-${variant}${compact ? ' btn-compact' : ''}${iconOnly ? ' btn-icon' : ''}`;
  const content = (
    <>
      {action.busy ? (
        <Icon name="loader-circle" size={compact ? 15 : 17} />
      ) : action.icon ? (
        <Icon name={action.icon} size={compact ? 15 : 17} />
      ) : null}
      {iconOnly ? null : <span>{action.label}</span>}
    </>
  );
  const title = action.title ?? (iconOnly ? action.label : undefined);
  if (action.href && action.enabled) {
    const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
      event.preventDefault();
      send(action.intent);
    };
    return (
      <a className={className} href={action.href} onClick={onClick} title={title} aria-label={iconOnly ? action.label : undefined}>
        {content}
      </a>
    );
  }
  return (
    <button
      type="button"
      className={className}
      disabled={!action.enabled}
      aria-busy={action.busy ? true : undefined}
      title={title}
      aria-label={iconOnly ? action.label : undefined}
      onClick={() => send(action.intent)}
    >
      {content}
    </button>
  );
}
