import { useLayoutEffect, useRef, useState } from 'react';
import type { OverlayRecord, StageModel } from '../lib/protocol';
import { ActionButton } from '../components/action-button';
import { OverlayLayer } from '../overlay/overlay-card';

/** The scene the overlay page fills in OBS; the stage draws it at scale. */
export const SCENE_WIDTH = 1920;
export const SCENE_HEIGHT = 1080;

/** The scale that fits the scene into the screen box's width; follows the box as it resizes. */
function useSceneScale() {
  const box = useRef<HTMLDivElement | null>(null);
  const [scale, setScale] = useState(0);
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => setScale(element.clientWidth / SCENE_WIDTH);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return { box, scale };
}

function StageScreen({ model, overlay, onPainted }: { model: StageModel; overlay: OverlayRecord | null; onPainted?: (id: string) => void }) {
  const { box, scale } = useSceneScale();
  return (
    <div className="stage-screen" ref={box} role="img" aria-label={model.screenLabel} title={model.screenLabel}>
      <div className="stage-scene" style={{ inlineSize: SCENE_WIDTH, blockSize: SCENE_HEIGHT, transform: `scale(${scale})` }}>
        <OverlayLayer record={overlay} onPainted={onPainted} />
      </div>
      {overlay ? null : <span className="stage-idle">{model.empty}</span>}
    </div>
  );
}

/**
 * The docked stage: what the overlay shows, at the scale of the OBS scene, beside the queue. It
 * has its own place in the frame, so an alert never covers the page the creator works in.
 */
export function Stage({ model, overlay, onPainted }: { model: StageModel; overlay: OverlayRecord | null; onPainted?: (id: string) => void }) {
  const live = Boolean(overlay);
  return (
    <aside className={`stage${model.open ? ' is-open' : ''}`} aria-label={model.title} data-testid="stage">
      <div className="stage-head">
        <strong className="stage-title">
          <span className={`stage-dot${live ? ' is-live' : ''}`} aria-hidden="true" />
          {model.title}
        </strong>
        {model.open ? null : (
          <span className="stage-summary muted">
            {model.waiting.label}: {model.waiting.value}
          </span>
        )}
        <ActionButton action={model.toggle} variant="ghost" compact iconOnly />
      </div>
      {model.open ? (
        <div className="stage-body">
          <StageScreen model={model} overlay={overlay} onPainted={onPainted} />
          <section className="stage-queue" aria-label={model.queueTitle}>
            <div className="stage-queue-head">
              <span className="stage-queue-title">{model.queueTitle}</span>
              <span className="muted">
                {model.waiting.label}: {model.waiting.value}
              </span>
            </div>
            {model.paused ? <p className="stage-paused">{model.pausedLabel}</p> : null}
            {model.rows.length === 0 ? (
              <p className="muted stage-queue-empty">{model.queueEmpty}</p>
            ) : (
              <ul className="stage-rows">
                {model.rows.map((row) => (
                  <li key={`${row.state}-${row.id}`} className="stage-row" data-state={row.state}>
                    <span className={`stage-state state-${row.state}`}>{row.stateLabel}</span>
                    <span className="stage-rule" dir="auto" title={row.rule}>
                      {row.rule}
                    </span>
                    {row.user ? (
                      <bdi className="stage-user muted" title={row.user}>
                        {row.user}
                      </bdi>
                    ) : null}
                  </li>
                ))}
              </ul>
            )}
            <div className="stage-actions">
              {model.actions.map((action) => (
                <ActionButton key={action.id} action={action} compact />
              ))}
            </div>
          </section>
        </div>
      ) : null}
    </aside>
  );
}
