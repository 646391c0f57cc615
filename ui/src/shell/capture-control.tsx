import type { CaptureModel } from '../lib/protocol';
import { ActionButton } from '../components/action-button';
import { TextField } from '../components/text-field';

/** The top bar's quick control of the cloud capture: start/stop, the username and a status pill. */
export function CaptureControl({ model }: { model: CaptureModel }) {
  return (
    <div className="capture-control">
      <TextField
        label={model.username.label}
        value={model.username.value}
        placeholder={model.username.placeholder}
        intent={model.username.intent}
        hideLabel
        className="capture-username"
        autoComplete="off"
      />
      <ActionButton action={model.button} variant={model.running ? 'secondary' : 'primary'} compact />
      <span className={`pill tone-${model.status.tone}`} data-status={model.status.status}>
        <span className="pill-dot" aria-hidden="true" />
        {model.status.label}
      </span>
      {model.startInput ? (
        <span className="capture-next" title={model.startInput.hint}>
          <ActionButton action={model.startInput} variant="primary" compact />
        </span>
      ) : null}
    </div>
  );
}
