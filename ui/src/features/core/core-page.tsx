import { FigureGrid } from '../../components/figure-grid';
import { Panel } from '../../components/panel';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import '../../styles/overview.css';
import type { CorePageModel } from './model';

/** Phase, last sync, what the server sees, cloud sync, device; then the capability chips. */
export function CorePage({ page }: PageProps<CorePageModel>) {
  return (
    <Panel wide label={page.title}>
      <h3 className="panel-title">{page.title}</h3>
      <FigureGrid figures={page.figures} />
      {page.capabilities.length ? (
        <ul className="chip-list">
          {page.capabilities.map((chip) => (
            <li key={chip.id} className="chip">
              {chip.label}
            </li>
          ))}
        </ul>
      ) : null}
    </Panel>
  );
}
