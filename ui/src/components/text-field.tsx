import { useEffect, useId, useRef, useState, type InputHTMLAttributes } from 'react';
import { useSendIntent } from './intent';

export interface TextFieldProps {
  label: string;
  /** The core's value; shown whenever the field does not have the focus. */
  value: string;
  intent: string;
  /** Sent with every edit beside `value`, e.g. `{field: id}` for the fields of one form. */
  args?: Record<string, unknown>;
  /** Turns the typed text into the value the intent carries (numbers for number fields). */
  toValue?: (text: string) => unknown;
  type?: 'text' | 'email' | 'search' | 'url' | 'number';
  /** A three-line text area instead of a one-line input. */
  multiline?: boolean;
  placeholder?: string;
  /** Under the field, and its accessible description. */
  help?: string;
  /** "ltr" for codes and addresses; free text follows its own letters. */
  dir?: 'auto' | 'ltr';
  disabled?: boolean;
  min?: number;
  max?: number;
  autoFocus?: boolean;
  autoComplete?: string;
  spellCheck?: boolean;
  inputMode?: InputHTMLAttributes<HTMLInputElement>['inputMode'];
  /** Hides the visible label (it stays the accessible name). */
  hideLabel?: boolean;
  className?: string;
  /** Marks the field's box (`data-field`) for styles and tests. */
  fieldId?: string;
  /** A secret: shown masked, with a button that reveals it (labels for both states). */
  secret?: { show: string; hide: string };
}

/**
 * A text field that owns its value while it has the focus and sends every edit as an intent
 * `{name: intent, args: {...args, value}}`. The core's echo only shows once the focus leaves, so
 * typing never fights a view that was built from an older keystroke.
 */
export function TextField({
  label, value, intent, args, toValue, type = 'text', multiline = false, placeholder, help, dir = 'auto', disabled,
  min, max, autoFocus = false, autoComplete, spellCheck = false, inputMode, hideLabel = false, className, fieldId, secret,
}: TextFieldProps) {
  const send = useSendIntent();
  const id = useId();
  const helpId = useId();
  const control = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  const [local, setLocal] = useState<string | null>(null);
  const [revealed, setRevealed] = useState(false);

  useEffect(() => {
    if (autoFocus) control.current?.focus();
  }, [autoFocus]);

  const common = {
    ref: control,
    id,
    className: `field-input${multiline ? ' field-area' : ''}`,
    dir,
    value: local ?? value,
    // An empty hint is no hint: the browser would otherwise keep an empty attribute.
    placeholder: placeholder || undefined,
    disabled,
    autoComplete,
    spellCheck,
    'aria-describedby': help ? helpId : undefined,
    onFocus: () => setLocal((current) => current ?? value),
    onBlur: () => setLocal(null),
    onChange: (event: { target: { value: string } }) => {
      const next = event.target.value;
      setLocal(next);
      send({ name: intent, args: { ...args, value: toValue ? toValue(next) : next } });
    },
  };
  return (
    <div className={className ? `field ${className}` : 'field'} data-field={fieldId}>
      <label htmlFor={id} className={hideLabel ? 'visually-hidden' : 'field-label'}>
        {label}
      </label>
      {multiline ? (
        <textarea rows={3} {...common} />
      ) : secret ? (
        <div className="field-secret">
          <input type={revealed ? 'text' : 'password'} {...common} autoComplete="off" />
          <button
            type="button"
            className="btn btn-secondary btn-compact"
            aria-pressed={revealed}
            aria-controls={id}
            onClick={() => setRevealed((shown) => !shown)}
          >
            {revealed ? secret.hide : secret.show}
          </button>
        </div>
      ) : (
        <input type={type} min={min} max={max} inputMode={inputMode} {...common} />
      )}
      {help ? (
        <p id={helpId} className="muted field-help">
          {help}
        </p>
      ) : null}
    </div>
  );
}

/** Number fields send a number, or the text itself while it is empty. */
export function numberOrText(text: string): number | string {
  return text.trim() === '' ? text : Number(text);
}
