import { useId, useState } from 'react';
import { useSendIntent } from './intent';

/** Masked like a password box; shown in the empty field when a password is kept. */
const keptMask = '••••••••';

export interface PasswordFieldProps {
  label: string;
  intent: string;
  placeholder?: string;
  /** A password is kept from an earlier run: the empty field shows a mask instead of the hint. */
  kept?: boolean;
  autoComplete?: string;
  dir?: 'auto' | 'ltr';
}

/**
 * The core never echoes a password: the field keeps what was typed and reports every edit as
 * `{name: intent, args: {value}}`. To empty it, give it a new React key (a fresh field).
 */
export function PasswordField({ label, intent, placeholder, kept = false, autoComplete = 'off', dir = 'auto' }: PasswordFieldProps) {
  const send = useSendIntent();
  const id = useId();
  const [value, setValue] = useState('');
  return (
    <div className="field">
      <label htmlFor={id} className="field-label">
        {label}
      </label>
      <input
        id={id}
        className="field-input"
        type="password"
        dir={dir}
        autoComplete={autoComplete}
        spellCheck={false}
        value={value}
        placeholder={kept && value === '' ? keptMask : placeholder}
        onChange={(event) => {
          setValue(event.target.value);
          send({ name: intent, args: { value: event.target.value } });
        }}
      />
    </div>
  );
}
