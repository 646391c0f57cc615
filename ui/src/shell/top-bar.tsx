import type { TopbarModel } from '../lib/protocol';
import { Icon } from '../components/icon';
import { LanguageToggle } from '../components/language-toggle';
import { CaptureControl } from './capture-control';
import { Notifications } from './notifications';

export function TopBar({ model }: { model: TopbarModel }) {
  return (
    <header className="topbar">
      <div className="topbar-heading">
        <span className="kicker">{model.kicker}</span>
        <h1 className="topbar-title">{model.title}</h1>
        <span className="topbar-creator" dir="auto">{model.creatorName}</span>
      </div>
      <div className="topbar-tools">
        {model.capture ? <CaptureControl model={model.capture} /> : null}
        <LanguageToggle model={model.languageToggle} />
        <span className={`badge runtime-${model.runtimeBadge.status}`} data-testid="runtime-badge" title={model.runtimeBadge.label}>
          <span className="pill-label">{model.runtimeBadge.label}</span>
        </span>
        <span className={`pill sync-${model.syncPill.state}`} data-testid="sync-pill" title={model.syncPill.label}>
          <span className="pill-dot" aria-hidden="true" />
          <span className="pill-label">{model.syncPill.label}</span>
        </span>
        {model.missedEvents ? (
          <span className="badge tone-warning missed-events" role="status" title={model.missedEvents.detail} data-testid="missed-events">
            <Icon name="triangle-alert" size={15} />
            {model.missedEvents.label}
          </span>
        ) : null}
        {model.notifications ? <Notifications model={model.notifications} /> : null}
        <span className="avatar" aria-hidden="true" dir="auto">
          {model.avatar}
        </span>
      </div>
    </header>
  );
}
