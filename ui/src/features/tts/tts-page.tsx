import { useId } from 'react';
import { ActionButton } from '../../components/action-button';
import { FigureGrid } from '../../components/figure-grid';
import { useSendIntent } from '../../components/intent';
import { Panel } from '../../components/panel';
import { SelectField } from '../../components/select-field';
import { TextField, numberOrText } from '../../components/text-field';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import type { ChoiceGroup, SettingField, Slider, SwitchModel, TtsPageModel } from './model';

/** A text, number or text-area field of the speech settings; numbers are sent as numbers. */
function SettingInput({ field }: { field: SettingField }) {
  return (
    <TextField
      label={field.label}
      value={field.value}
      intent={field.intent}
      args={{ field: field.id }}
      toValue={field.type === 'number' ? numberOrText : undefined}
      type={field.type === 'number' ? 'number' : 'text'}
      multiline={field.type === 'textarea'}
      placeholder={field.placeholder}
      help={field.help}
      dir={field.dir}
      min={field.min}
      max={field.max}
      fieldId={field.id}
    />
  );
}

function SliderInput({ slider }: { slider: Slider }) {
  const send = useSendIntent();
  const id = useId();
  return (
    <div className="field" data-field={slider.id}>
      <label htmlFor={id} className="field-label tts-slider-label">
        <span>{slider.label}</span>
        <output htmlFor={id} dir="ltr">
          {slider.valueText}
        </output>
      </label>
      <input
        id={id}
        type="range"
        className="tts-range"
        min={slider.min}
        max={slider.max}
        step={slider.step}
        value={slider.value}
        onChange={(event) => send({ name: slider.intent, args: { field: slider.id, value: Number(event.target.value) } })}
      />
    </div>
  );
}

function SwitchRow({ model, id }: { model: SwitchModel; id: string }) {
  const send = useSendIntent();
  return (
    <label className="tts-switch" data-switch={id}>
      <input type="checkbox" role="switch" checked={model.value} onChange={() => send(model.intent)} />
      <span className="tts-switch-text">
        <span className="tts-switch-label">{model.label}</span>
        {model.hint ? (
          <small className="muted" dir="ltr">
            {model.hint}
          </small>
        ) : null}
        {model.help ? <small className="muted">{model.help}</small> : null}
      </span>
    </label>
  );
}

function Choices({ group, name }: { group: ChoiceGroup; name: string }) {
  const send = useSendIntent();
  return (
    <fieldset className="tts-group" data-group={name}>
      <legend className="field-label">{group.label}</legend>
      <div className="status-choices" role="group" aria-label={group.label}>
        {group.options.map((option) => (
          <button
            key={option.id}
            type="button"
            className={`btn btn-compact ${option.selected ? 'btn-primary' : 'btn-secondary'}`}
            aria-pressed={option.selected}
            onClick={() => send(option.intent)}
          >
            {option.label}
          </button>
        ))}
      </div>
      {group.fields.length > 0 ? (
        <div className="form-grid">
          {group.fields.map((field) => (
            <SettingInput key={field.id} field={field} />
          ))}
        </div>
      ) : null}
    </fieldset>
  );
}

/** Local text-to-speech: the speech settings of this PC and the speech test. */
export function TtsPage({ page: model }: PageProps<TtsPageModel>) {
  const { enabled, voice, lang, roles, commentTypes, advanced, test } = model;
  return (
    <div className="service-stack tts-page">
      <style>{ttsStyles}</style>
      <Panel wide label={model.title}>
        <div className="service-head">
          <h3 className="panel-title">{model.title}</h3>
          <ActionButton action={test} variant="primary" />
        </div>
        <FigureGrid figures={model.figures} />
        <SwitchRow model={enabled} id="enabled" />
        <div className="form-grid">
          <SelectField {...voice} fieldId="voice" />
          <SettingInput field={lang} />
        </div>
        <div className="form-grid">
          {model.sliders.map((slider) => (
            <SliderInput key={slider.id} slider={slider} />
          ))}
        </div>
        <Choices group={model.soundOutput} name="soundOutput" />
        <p className="field-help muted">{model.soundOutput.help}</p>
      </Panel>

      <Panel wide label={roles.label}>
        <Choices group={roles} name="roles" />
        <Choices group={commentTypes} name="commentTypes" />
        <div className="tts-switches">
          {model.switches.map((entry) => (
            <SwitchRow key={entry.id} model={entry} id={entry.id} />
          ))}
        </div>
      </Panel>

      <Panel wide label={advanced.title}>
        <h3 className="panel-title">{advanced.title}</h3>
        <div className="tts-advanced">
          {advanced.fields.map((field) => (
            <SettingInput key={field.id} field={field} />
          ))}
        </div>
      </Panel>
    </div>
  );
}

// Page-local layout; everything else comes from the shared service styles.
const ttsStyles = `
.tts-page .panel { display: grid; gap: var(--space-4); align-content: start; }
.tts-page .panel-title { margin: 0; }
.tts-page .field-help { margin: 0; font-size: 12px; }
.tts-group { display: grid; gap: var(--space-3); margin: 0; padding: 0; border: 0; min-inline-size: 0; }
.tts-group legend { padding: 0; margin-block-end: var(--space-2); }
.tts-slider-label { display: flex; justify-content: space-between; gap: var(--space-2); }
.tts-slider-label output { color: var(--fg); font-variant-numeric: tabular-nums; }
.tts-range { inline-size: 100%; accent-color: var(--accent); }
.tts-switches { display: grid; grid-template-columns: repeat(auto-fit, minmax(220px, 1fr)); gap: var(--space-3); }
.tts-switch { display: flex; align-items: flex-start; gap: var(--space-3); padding: var(--space-3);
  border: 1px solid var(--border); border-radius: var(--radius); background: var(--surface); cursor: pointer; }
.tts-switch input { margin-block-start: 3px; inline-size: 18px; block-size: 18px; accent-color: var(--accent); flex: none; }
.tts-switch-text { display: grid; gap: 2px; }
.tts-switch-label { font-weight: 600; }
.tts-advanced { display: grid; grid-template-columns: repeat(auto-fit, minmax(260px, 1fr)); gap: var(--space-3); }
`;
