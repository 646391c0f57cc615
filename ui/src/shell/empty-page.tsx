import { Panel } from '../components/panel';
import type { EmptyPageModel, PageProps } from '../lib/page';

/** A page whose content has not been built yet: its header and tabs over an empty panel. */
export function EmptyPage({ page }: PageProps<Pick<EmptyPageModel, 'id'>>) {
  return (
    <Panel>
      <div className="empty-panel" data-page={page.id} />
    </Panel>
  );
}
