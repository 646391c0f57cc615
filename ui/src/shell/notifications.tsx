import { useEffect, useId, useRef } from 'react';
import type { NotificationsModel } from '../lib/protocol';
import { ActionButton } from '../components/action-button';
import { Icon } from '../components/icon';
import { useSendIntent } from '../components/intent';

/** The bell of the top bar and, while the core says it is open, its popover. */
export function Notifications({ model }: { model: NotificationsModel }) {
  const send = useSendIntent();
  const popoverId = useId();
  const root = useRef<HTMLDivElement | null>(null);
  const { popover } = model;

  // Escape and a press anywhere outside the bell and its popover close it.
  useEffect(() => {
    if (!model.open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') send(model.closeIntent);
    };
    const onPointer = (event: PointerEvent) => {
      if (event.target instanceof Node && root.current?.contains(event.target)) return;
      send(model.closeIntent);
    };
    window.addEventListener('keydown', onKey);
    document.addEventListener('pointerdown', onPointer);
    return () => {
      window.removeEventListener('keydown', onKey);
      document.removeEventListener('pointerdown', onPointer);
    };
  }, [model.open, model.closeIntent, send]);

  return (
    <div className="notifications" ref={root}>
      <button
        type="button"
        className="btn btn-ghost btn-icon bell"
        title={model.title}
        aria-label={model.title}
        aria-expanded={model.open}
        aria-controls={popover ? popoverId : undefined}
        onClick={() => send(model.intent)}
      >
        <Icon name="bell" size={18} />
        {model.countText ? <span className="bell-count">{model.countText}</span> : null}
      </button>
      {popover ? (
        <div className="popover" id={popoverId} role="dialog" aria-label={popover.title}>
          <div className="popover-head">
            <div>
              <strong>{popover.title}</strong>
              <p className="muted">{popover.subtitle}</p>
            </div>
            {popover.badge ? <span className="pill tone-warning">{popover.badge}</span> : null}
          </div>
          {popover.entries.length ? (
            <ul className="popover-entries">
              {popover.entries.map((entry) => (
                <li key={entry.id} className={`tone-${entry.tone}`}>
                  <strong>{entry.title}</strong>
                  <span className="muted">{entry.detail}</span>
                </li>
              ))}
            </ul>
          ) : null}
          <h3 className="popover-subtitle">{popover.recentLogsTitle}</h3>
          {popover.recentLogs.length ? (
            <ul className="popover-logs">
              {popover.recentLogs.map((log, index) => (
                <li key={index} className={`log log-${log.level}`}>
                  <span className="log-level">{log.level}</span>
                  <span dir="auto">{log.message}</span>
                </li>
              ))}
            </ul>
          ) : (
            <p className="muted">{popover.empty}</p>
          )}
          {popover.actions.length ? (
            <div className="popover-actions">
              {popover.actions.map((action) => (
                <ActionButton key={action.id} action={action} compact />
              ))}
            </div>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
