import { useId } from 'react';
import { useSendIntent } from './intent';

export interface SelectFieldProps {
  label: string;
  value: string;
  options: { value: string; label: string }[];
  intent: string;
  /** Sent with every choice beside `value`, e.g. `{field: id}` for the fields of one form. */
  args?: Record<string, unknown>;
  disabled?: boolean;
  /** Marks the field's box (`data-field`) for styles and tests. */
  fieldId?: string;
}

/** A labelled list box that sends each choice as `{name: intent, args: {...args, value}}`. */
export function SelectField({ label, value, options, intent, args, disabled, fieldId }: SelectFieldProps) {
  const send = useSendIntent();
  const id = useId();
  return (
    <div className="field" data-field={fieldId}>
      <label htmlFor={id} className="field-label">
        {label}
      </label>
      <select
        id={id}
        className="field-input"
        value={value}
        disabled={disabled}
        onChange={(event) => send({ name: intent, args: { ...args, value: event.target.value } })}
      >
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </div>
  );
}
