import { ActionRow, CardCounters, MirrorHead, PreviewBlock } from '../../components/mirror-kit';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import type { AlertsPageModel } from './model';

/** Gift, like or follower alerts: the selected kind's live preview, then every kind's settings. */
export function AlertsPage({ page: model }: PageProps<AlertsPageModel>) {
  return (
    <div className="service-stack alerts-page">
      <MirrorHead head={{ title: model.title, subtitle: model.subtitle, actions: [] }} counters={model.counters} />
      {model.preview ? <PreviewBlock block={model.preview} /> : null}
      <div className="mirror-grid">
        {model.cards.map((card) => (
          <article key={card.kind} className="mirror-card" data-alert={card.kind} data-selected={card.selected}>
            <header className="mirror-card-head">
              <h4>{card.label}</h4>
              <span className="mirror-pill" data-enabled={card.enabled}>
                {card.state}
              </span>
            </header>
            <div className="mirror-swatch" style={{ background: card.ringColor }} aria-hidden="true" />
            <div dir={card.rtl ? 'rtl' : 'ltr'}>
              <strong dir="auto">{card.usernamePreview}</strong>
              <p className="muted" dir="auto">
                {card.messageTemplate}
              </p>
            </div>
            <CardCounters counters={card.counters} />
            <ActionRow actions={card.actions} />
          </article>
        ))}
      </div>
    </div>
  );
}
