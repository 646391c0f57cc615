import { Breakable } from './breakable';

/** One labelled figure of a page (a count, a state word), already formatted by the core. */
export interface Figure {
  id: string;
  label: string;
  value: string;
}

/** The row of figures at the head of the service pages. */
export function FigureGrid({ figures }: { figures: Figure[] }) {
  return (
    <ul className="figure-grid">
      {figures.map((figure) => (
        <li key={figure.id} className="figure">
          <span className="figure-label">{figure.label}</span>
          <span className="figure-value" dir="auto" title={figure.value}>
            <Breakable text={figure.value} />
          </span>
        </li>
      ))}
    </ul>
  );
}
