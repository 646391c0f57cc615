import type { HeaderModel } from '../lib/protocol';
import { ActionButton } from '../components/action-button';
import { Icon } from '../components/icon';

export function PageHeader({ model }: { model: HeaderModel }) {
  const { progress } = model;
  const share = progress.total > 0 ? Math.min(1, Math.max(0, progress.current / progress.total)) : 0;
  return (
    <section className="page-header" aria-labelledby="page-title">
      <div className="page-header-icon">
        <Icon name={model.icon} size={26} />
      </div>
      <div className="page-header-body">
        <span className="eyebrow">{model.groupLabel}</span>
        <h2 id="page-title" className="page-title">{model.title}</h2>
        <p className="page-description">{model.description}</p>
        <div className="section-progress" data-testid="section-progress">
          <span className="section-progress-group">{progress.groupLabel}</span>
          <span className="section-progress-text">{progress.text}</span>
          <span
            className="progress-track"
            role="progressbar"
            aria-label={progress.groupLabel}
            aria-valuemin={0}
            aria-valuemax={progress.total}
            aria-valuenow={progress.current}
            aria-valuetext={progress.text}
          >
            <span className="progress-fill" style={{ inlineSize: `${share * 100}%` }} />
          </span>
        </div>
      </div>
      <div className="page-header-actions">
        {model.actions.map((action) => (
          <ActionButton key={action.id} action={action} variant={action.id === 'syncNow' ? 'primary' : 'secondary'} />
        ))}
      </div>
    </section>
  );
}
