import { useId, useState } from 'react';
import { ActionButton } from '../components/action-button';
import { useSendIntent } from '../components/intent';
import { Panel } from '../components/panel';
import type { PageProps } from '../lib/page';
import type { Action } from '../lib/protocol';
import '../styles/service.css';

interface ConnectionModel {
  title: string;
  displayName: string;
  email: string;
  origin: string;
  signOut: Action;
}

interface StatusButton extends Action {
  selected: boolean;
}

interface RuntimeModel {
  title: string;
  statuses: StatusButton[];
  message: { label: string; value: string; intent: string };
  syncNow: Action;
}

interface AccountModel {
  connection: ConnectionModel | null;
  runtime: RuntimeModel;
}

/** A text area that keeps what is typed while focused and reports every edit. */
function MessageArea({ label, value, intent }: RuntimeModel['message']) {
  const send = useSendIntent();
  const id = useId();
  const [local, setLocal] = useState<string | null>(null);
  return (
    <div className="field">
      <label htmlFor={id} className="field-label">
        {label}
      </label>
      <textarea
        id={id}
        className="field-input field-area"
        dir="auto"
        rows={3}
        value={local ?? value}
        onFocus={() => setLocal((current) => current ?? value)}
        onBlur={() => setLocal(null)}
        onChange={(event) => {
          setLocal(event.target.value);
          send({ name: intent, args: { value: event.target.value } });
        }}
      />
    </div>
  );
}

/** The account connection card and the runtime status panel. */
export function AccountPage({ page }: PageProps) {
  const send = useSendIntent();
  const model = page as unknown as Partial<AccountModel>;
  const connection = model.connection ?? null;
  const runtime = model.runtime;
  return (
    <div className="service-grid">
      {connection ? (
        <Panel label={connection.title}>
          <h3 className="panel-title">{connection.title}</h3>
          <dl className="account-card">
            <dt className="account-name">{connection.displayName}</dt>
            <dd dir="auto">{connection.email}</dd>
            <dd className="muted" dir="ltr">
              {connection.origin}
            </dd>
          </dl>
          <div className="service-actions">
            <ActionButton action={connection.signOut} variant="ghost" />
          </div>
        </Panel>
      ) : null}
      {runtime ? (
        <Panel label={runtime.title}>
          <h3 className="panel-title">{runtime.title}</h3>
          <div className="status-choices" role="group" aria-label={runtime.title}>
            {runtime.statuses.map((status) => (
              <button
                key={status.id}
                type="button"
                className={`btn btn-compact ${status.selected ? 'btn-primary' : 'btn-secondary'}`}
                aria-pressed={status.selected}
                disabled={!status.enabled}
                onClick={() => send(status.intent)}
              >
                {status.label}
              </button>
            ))}
          </div>
          <MessageArea {...runtime.message} />
          <div className="service-actions">
            <ActionButton action={runtime.syncNow} variant="primary" />
          </div>
        </Panel>
      ) : null}
    </div>
  );
}
