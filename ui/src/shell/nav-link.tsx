import type { ReactNode } from 'react';
import type { Intent } from '../lib/protocol';
import { useSendIntent } from '../components/intent';

/** An in-application link: keeps its "#page" address, but the click becomes a navigate intent. */
export function NavLink({
  href, intent, active = false, label, className, children,
}: { href: string; intent: Intent; active?: boolean; label?: string; className?: string; children: ReactNode }) {
  const send = useSendIntent();
  return (
    <a
      href={href}
      className={`${className ?? ''}${active ? ' is-active' : ''}`}
      aria-current={active ? 'page' : undefined}
      aria-label={label}
      onClick={(event) => {
        event.preventDefault();
        send(intent);
      }}
    >
      {children}
    </a>
  );
}
