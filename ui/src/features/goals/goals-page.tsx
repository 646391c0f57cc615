import { CardCounters, Meter, MirrorHead, PreviewCard } from '../../components/mirror-kit';
import { Panel } from '../../components/panel';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import type { GoalsPageModel } from './model';

/** The goal widgets with their progress, previews and links. */
export function GoalsPage({ page: model }: PageProps<GoalsPageModel>) {
  return (
    <div className="service-stack goals-page">
      <MirrorHead head={model.head} counters={model.counters} />
      <div className="mirror-grid">
        {model.cards.map((card) => (
          <PreviewCard key={card.id} card={card}>
            <Meter percent={card.details.progress} label={card.subtitle} />
            <CardCounters counters={card.details.counters} />
          </PreviewCard>
        ))}
      </div>
      <Panel wide label={model.head.title}>
        <ul className="mirror-rows">
          {model.grid.map((row) => (
            <li key={row.id} className="mirror-row" data-goal={row.id}>
              <span>
                <strong dir="auto">{row.label}</strong>
                <small className="muted">{row.kind}</small>
              </span>
              <span dir="ltr">
                {row.current} / {row.target}
              </span>
              <strong>{row.percent}</strong>
            </li>
          ))}
        </ul>
      </Panel>
    </div>
  );
}
