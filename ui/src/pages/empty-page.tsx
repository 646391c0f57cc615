import { Panel } from '../components/panel';
import type { PageProps } from '../lib/page';

/** A page whose content has not been built yet: its header and tabs over an empty panel. */
export function EmptyPage({ page }: PageProps) {
  return (
    <Panel>
      <div className="empty-panel" data-page={page.id} />
    </Panel>
  );
}
