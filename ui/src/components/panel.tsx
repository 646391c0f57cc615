import type { ReactNode } from 'react';

/** The framed content area of a page. */
export function Panel({ children, wide = false, label }: { children?: ReactNode; wide?: boolean; label?: string }) {
  return (
    <section className={`panel${wide ? ' panel-wide' : ''}`} aria-label={label}>
      {children}
    </section>
  );
}
