import { useEffect, useId, useRef, useState, type InputHTMLAttributes } from 'react';
import { useSendIntent } from './intent';

interface Props {
  label: string;
  /** The core's value; shown whenever the field does not have the focus. */
  value: string;
  intent: string;
  type?: 'text' | 'email' | 'password' | 'search' | 'url';
  placeholder?: string;
  autoFocus?: boolean;
  autoComplete?: string;
  /** Hides the visible label (it stays the accessible name). */
  hideLabel?: boolean;
  className?: string;
  inputMode?: InputHTMLAttributes<HTMLInputElement>['inputMode'];
}

/**
 * A text field that owns its value while it has the focus and sends every edit as an intent
 * `{name: intent, args: {value}}`. The core's echo only shows once the focus leaves, so typing
 * never fights a view that was built from an older keystroke.
 */
export function TextField({
  label, value, intent, type = 'text', placeholder, autoFocus = false, autoComplete, hideLabel = false, className, inputMode,
}: Props) {
  const send = useSendIntent();
  const id = useId();
  const input = useRef<HTMLInputElement>(null);
  const [local, setLocal] = useState<string | null>(null);

  useEffect(() => {
    if (autoFocus) input.current?.focus();
  }, [autoFocus]);

  return (
    <div className={`field ${className ?? ''}`}>
      <label htmlFor={id} className={hideLabel ? 'visually-hidden' : 'field-label'}>
        {label}
      </label>
      <input
        ref={input}
        id={id}
        className="field-input"
        type={type}
        dir="auto"
        value={local ?? value}
        placeholder={placeholder}
        autoComplete={autoComplete}
        inputMode={inputMode}
        spellCheck={false}
        onFocus={() => setLocal((current) => current ?? value)}
        onBlur={() => setLocal(null)}
        onChange={(event) => {
          const next = event.target.value;
          setLocal(next);
          send({ name: intent, args: { value: next } });
        }}
      />
    </div>
  );
}
