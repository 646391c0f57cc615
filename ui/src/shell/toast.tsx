import { useEffect, useRef, useState } from 'react';
import type { ToastModel } from '../lib/protocol';
import { Icon } from '../components/icon';
import { useText } from '../components/dictionary';

/** How long an action's result stays on screen. */
export const toastMs = 5000;

/**
 * The result of the last action, shown for a few seconds over every page. Both live regions are
 * always in the document, so screen readers announce what appears in them: results politely,
 * failures at once. A notice already there when the view first arrives (a reload) is not shown
 * again.
 */
export function Toast({ model }: { model: ToastModel | null }) {
  const text = useText();
  const seen = useRef<number | null>(model?.serial ?? 0);
  const [shown, setShown] = useState<ToastModel | null>(null);

  // The hiding timer outlives the view pushes: every push brings a new model object, and an
  // effect's cleanup would cancel the timer each time.
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => {
    if (!model) return;
    if (model.serial === seen.current) {
      // The same notice drawn again in the other language: keep it up, in the new words.
      setShown((current) => (current && current.serial === model.serial ? model : current));
      return;
    }
    seen.current = model.serial;
    setShown(model);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setShown(null), toastMs);
  }, [model]);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const body = (toast: ToastModel) => (
    <div className={`toast ${toast.failure ? 'toast-failure' : 'toast-ok'}`} key={toast.serial}>
      <Icon name={toast.failure ? 'triangle-alert' : 'badge-check'} size={18} />
      <span dir="auto">{toast.text}</span>
      <button type="button" className="toast-close" aria-label={text('aria.dismissNotice')} onClick={() => setShown(null)}>
        <Icon name="x" size={16} />
      </button>
    </div>
  );

  return (
    <div className="toast-region">
      <div role="status">{shown && !shown.failure ? body(shown) : null}</div>
      <div role="alert">{shown?.failure ? body(shown) : null}</div>
    </div>
  );
}
