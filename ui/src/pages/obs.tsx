import { useId, useState } from 'react';
import { ActionButton } from '../components/action-button';
import { Icon } from '../components/icon';
import { useSendIntent } from '../components/intent';
import { Panel } from '../components/panel';
import { TextField } from '../components/text-field';
import type { PageProps } from '../lib/page';
import type { Action, Intent } from '../lib/protocol';
import '../styles/obs.css';

interface Field {
  label: string;
  value: string;
  placeholder?: string;
  intent: string;
}

interface PasswordField {
  label: string;
  placeholder: string;
  isSet: boolean;
  persistent: boolean;
  intent: string;
}

interface ReadinessStep {
  id: string;
  label: string;
  ready: boolean;
  detail: string;
}

interface SceneEntry {
  name: string;
  selected: boolean;
  title: string;
  intent: Intent;
}

interface ObsModel {
  title: string;
  connection: { state: string; label: string };
  copyUrl: Action;
  testOverlay: Action;
  readiness: { title: string; help: string; steps: ReadinessStep[]; urlLabel: string; url: string };
  form: { url: Field; password: PasswordField; scene: Field; source: Field };
  actions: Action[];
  busy: boolean;
  note: { label: string; url: string };
  statusLine: { text: string; error: boolean };
  scenes: { label: string; entries: SceneEntry[] } | null;
}

/** Masked like a password box; shown in the empty field when a password is kept. */
const keptMask = '••••••••';

/**
 * The core never echoes the password: the field keeps what was typed and reports every edit. When
 * a password is kept from an earlier run, the empty field shows a mask instead of the hint.
 */
function ObsPasswordField({ model }: { model: PasswordField }) {
  const send = useSendIntent();
  const id = useId();
  const [value, setValue] = useState('');
  return (
    <div className="field">
      <label htmlFor={id} className="field-label">
        {model.label}
      </label>
      <input
        id={id}
        className="field-input"
        type="password"
        dir="ltr"
        autoComplete="off"
        spellCheck={false}
        value={value}
        placeholder={model.isSet && value === '' ? keptMask : model.placeholder}
        onChange={(event) => {
          setValue(event.target.value);
          send({ name: model.intent, args: { value: event.target.value } });
        }}
      />
    </div>
  );
}

function SceneButton({ entry }: { entry: SceneEntry }) {
  const send = useSendIntent();
  return (
    <button
      type="button"
      className={`btn btn-compact obs-scene${entry.selected ? ' is-selected' : ''}`}
      aria-pressed={entry.selected}
      title={entry.title}
      dir="auto"
      onClick={() => send(entry.intent)}
    >
      {entry.name}
    </button>
  );
}

/** OBS integration: connection, readiness, settings, scene and source commands. */
export function ObsPage({ page }: PageProps) {
  const model = page as unknown as Partial<ObsModel>;
  const { connection, readiness, form, note, statusLine, scenes } = model;
  const actions = Array.isArray(model.actions) ? model.actions : [];
  const tone = connection?.state === 'connected' ? 'tone-ok' : connection?.state === 'connecting' ? 'tone-warning' : '';
  return (
    <Panel wide label={model.title}>
      <div className="obs-head">
        <h3 className="panel-title">{model.title}</h3>
        <div className="obs-status-row">
          {connection ? (
            <span className={`pill ${tone}`} data-state={connection.state} role="status">
              <span className="pill-dot" />
              {connection.label}
            </span>
          ) : null}
          {model.copyUrl ? <ActionButton action={model.copyUrl} compact /> : null}
          {model.testOverlay ? <ActionButton action={model.testOverlay} compact /> : null}
        </div>
      </div>

      {readiness ? (
        <section className="obs-card" aria-labelledby="obs-ready-title">
          <h4 id="obs-ready-title">{readiness.title}</h4>
          <p className="muted">{readiness.help}</p>
          <ul className="obs-steps">
            {readiness.steps.map((step) => (
              <li key={step.id} className={`obs-step${step.ready ? ' is-ready' : ''}`} data-ready={step.ready}>
                <Icon name={step.ready ? 'badge-check' : 'circle'} size={18} />
                <span className="obs-step-label">{step.label}</span>
                <span className="obs-step-detail">{step.detail}</span>
              </li>
            ))}
          </ul>
          <p className="obs-url-line">
            <span className="muted">{readiness.urlLabel}</span>
            <code dir="ltr">{readiness.url}</code>
          </p>
        </section>
      ) : null}

      {form ? (
        <div className="obs-form">
          <TextField label={form.url.label} value={form.url.value} intent={form.url.intent} type="url" inputMode="url" />
          <ObsPasswordField model={form.password} />
          <TextField label={form.scene.label} value={form.scene.value} intent={form.scene.intent} placeholder={form.scene.placeholder} />
          <TextField label={form.source.label} value={form.source.value} intent={form.source.intent} />
        </div>
      ) : null}

      <div className="obs-actions" aria-busy={model.busy === true}>
        {actions.map((action) => (
          <ActionButton
            key={action.id}
            action={action}
            variant={action.id === 'connect' || action.id === 'createUpdateSource' ? 'primary' : 'secondary'}
          />
        ))}
      </div>

      {note ? (
        <p className="obs-note">
          <span>{note.label}: </span>
          <code dir="ltr">{note.url}</code>
        </p>
      ) : null}

      {statusLine?.text ? (
        <p className={`obs-status-line${statusLine.error ? ' is-error' : ''}`} role={statusLine.error ? 'alert' : 'status'} dir="auto">
          {statusLine.text}
        </p>
      ) : null}

      {scenes && scenes.entries.length > 0 ? (
        <div className="obs-scenes" role="group" aria-label={scenes.label}>
          <span className="obs-scenes-label">{scenes.label}</span>
          {scenes.entries.map((entry) => (
            <SceneButton key={entry.name} entry={entry} />
          ))}
        </div>
      ) : null}
    </Panel>
  );
}
