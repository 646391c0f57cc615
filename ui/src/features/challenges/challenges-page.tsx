import { ActionRow, CardCounters, LinkLine, MirrorHead, PreviewBlock } from '../../components/mirror-kit';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import type { ChallengesPageModel } from './model';

/** The challenge widgets: counters, the live preview of the selected one, and a card each. */
export function ChallengesPage({ page: model }: PageProps<ChallengesPageModel>) {
  return (
    <div className="service-stack challenges-page">
      <MirrorHead head={model.head} counters={model.counters} />
      <PreviewBlock block={model.live} />
      <div className="mirror-grid">
        {model.cards.map((card) => (
          <article key={card.id} className="mirror-card" data-challenge={card.id} data-selected={card.selected}>
            <header className="mirror-card-head">
              <div className="mirror-heading">
                <h4>{card.label}</h4>
                <code className="muted" dir="ltr">
                  {card.key}
                </code>
                <p className="muted" dir="auto">
                  {card.detail}
                </p>
              </div>
              <ActionRow actions={card.actions} />
            </header>
            <p className="mirror-selected" dir="auto">
              {card.previewText}
            </p>
            <CardCounters counters={card.counters} />
            <LinkLine link={card.link} />
          </article>
        ))}
      </div>
    </div>
  );
}
