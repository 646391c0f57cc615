import { ActionButton } from '../../components/action-button';
import { ActionRow, LinkLine, Meter, MirrorHead, PreviewBlock } from '../../components/mirror-kit';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import type { EffectsPageModel } from './model';

/** The effects with their intensity, and the effect widgets with a live preview of the selected one. */
export function EffectsPage({ page: model }: PageProps<EffectsPageModel>) {
  return (
    <div className="service-stack effects-page">
      <MirrorHead head={model.head} counters={model.counters} />
      <PreviewBlock block={model.preview} />
      <div className="mirror-grid">
        {model.effects.map((effect) => (
          <article key={effect.slot} className="mirror-card" data-effect={effect.slot}>
            <header className="mirror-card-head">
              <h4 dir="auto">{effect.name}</h4>
              <span className="mirror-pill" data-enabled={effect.enabled}>
                {effect.state}
              </span>
            </header>
            <Meter percent={effect.intensity} label={effect.intensityText} />
            <span className="muted">{effect.intensityText}</span>
            <ActionButton action={effect.preview} compact variant="primary" />
          </article>
        ))}
      </div>
      <div className="mirror-grid">
        {model.widgets.map((widget) => (
          <article key={widget.type} className="mirror-card" data-effect-widget={widget.type} data-selected={widget.selected}>
            <header className="mirror-card-head">
              <div className="mirror-heading">
                <h4>{widget.label}</h4>
                <code className="muted" dir="ltr">
                  {widget.type}
                </code>
              </div>
              <ActionRow actions={widget.actions} />
            </header>
            <LinkLine link={widget.link} />
          </article>
        ))}
      </div>
    </div>
  );
}
