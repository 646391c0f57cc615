import { useSendIntent } from '../../components/intent';
import { Icon } from '../../components/icon';
import { Panel } from '../../components/panel';
import type { Intent } from '../../lib/protocol';
import '../../styles/overview.css';

export interface QuickStartModel {
  title: string;
  help: string;
  readyCount: string;
  steps: { id: string; label: string; description: string; done: boolean; badge: string; href: string; intent: Intent }[];
}

/** "Next best steps": three web dashboard steps, each marked once done. */
export function QuickStartCard({ model }: { model: QuickStartModel }) {
  const send = useSendIntent();
  return (
    <Panel wide label={model.title}>
      <div className="service-head">
        <div>
          <h3 className="panel-title">{model.title}</h3>
          <p className="muted">{model.help}</p>
        </div>
        <span className="pill">{model.readyCount}</span>
      </div>
      <ol className="quick-steps">
        {model.steps.map((step) => (
          <li key={step.id}>
            <a
              className={`quick-step ${step.done ? 'is-done' : 'is-pending'}`}
              href={step.href}
              onClick={(event) => {
                event.preventDefault();
                send(step.intent);
              }}
            >
              <span className="quick-step-text">
                <strong>{step.label}</strong>
                <span className="muted">{step.description}</span>
              </span>
              {step.badge ? <span className="pill tone-ok">{step.badge}</span> : <Icon name="external-link" size={16} />}
            </a>
          </li>
        ))}
      </ol>
    </Panel>
  );
}
