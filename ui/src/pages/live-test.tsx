import { ActionButton } from '../components/action-button';
import { FigureGrid, type Figure } from '../components/figure-grid';
import { Panel } from '../components/panel';
import type { PageProps } from '../lib/page';
import type { Action } from '../lib/protocol';
import '../styles/service.css';

interface LiveTestButton extends Action {
  danger: boolean;
}

interface LiveTestModel {
  title: string;
  cloudTitle: string;
  subtitle: string;
  open: Action;
  figures: Figure[];
  local: { title: string; user: string; gift: string; link: Action };
  buttons: LiveTestButton[];
  snapshot: { title: string; entries: { name: string; message: string }[]; empty: string };
}

/** Cloud widget tests: push test gifts, likes and follows into the service's live data. */
export function LiveTestPage({ page }: PageProps) {
  const model = page as unknown as Partial<LiveTestModel>;
  if (!model.open || !model.local || !model.snapshot) return null;
  const figures = Array.isArray(model.figures) ? model.figures : [];
  const buttons = Array.isArray(model.buttons) ? model.buttons : [];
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
      <FigureGrid figures={figures} />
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
          {buttons.map((button) => (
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
