import { ActionButton } from '../../components/action-button';
import { FigureGrid } from '../../components/figure-grid';
import { Panel } from '../../components/panel';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import type { LiveTestPageModel } from './model';

/** Cloud widget tests: push test gifts, likes and follows into the service's live data. */
export function LiveTestPage({ page: model }: PageProps<LiveTestPageModel>) {
  return (
    <Panel wide label={model.title}>
      <div className="service-head">
        <div>
          <h3 className="panel-title">{model.title}</h3>
          <p>
            <strong>{model.cloudTitle}</strong>
          </p>
          <p className="muted">{model.subtitle}</p>
        </div>
        <ActionButton action={model.open} variant="ghost" />
      </div>
      <FigureGrid figures={model.figures} />
      {/* Three narrower cards side by side where the width allows. */}
      <div className="service-grid" style={{ gridTemplateColumns: 'repeat(auto-fit, minmax(240px, 1fr))' }}>
        <section className="figure" style={{ alignContent: 'start' }} aria-label={model.local.title}>
          <h4 className="list-title">{model.local.title}</h4>
          <strong dir="auto">{model.local.user}</strong>
          <span className="muted" dir="auto">
            {model.local.gift}
          </span>
          <div style={{ justifySelf: 'start' }}>
            <ActionButton action={model.local.link} compact variant="ghost" />
          </div>
        </section>
        <section className="figure test-buttons">
          {model.buttons.map((button) => (
            <ActionButton key={button.id} action={button} variant={button.danger ? 'ghost' : 'primary'} />
          ))}
        </section>
        <section className="figure" style={{ alignContent: 'start' }} aria-label={model.snapshot.title}>
          <h4 className="list-title">{model.snapshot.title}</h4>
          {model.snapshot.entries.length === 0 ? (
            <p className="muted">{model.snapshot.empty}</p>
          ) : (
            <ul className="event-list">
              {model.snapshot.entries.map((entry, index) => (
                <li key={index} className="event-main">
                  <strong dir="auto">{entry.name}</strong>
                  <span className="muted" dir="auto">
                    {entry.message}
                  </span>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
    </Panel>
  );
}
