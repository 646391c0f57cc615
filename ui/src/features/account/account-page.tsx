import { ActionButton } from '../../components/action-button';
import { InfoNotice } from '../../components/error-notice';
import { useSendIntent } from '../../components/intent';
import { Panel } from '../../components/panel';
import { TextField } from '../../components/text-field';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import type { AccountPageModel } from './model';

/** The account connection card and the runtime status panel. */
export function AccountPage({ page }: PageProps<AccountPageModel>) {
  const send = useSendIntent();
  const { connection, runtime } = page;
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
          <InfoNotice text={connection.storageNotice} />
          <div className="service-actions">
            <ActionButton action={connection.signOut} variant="ghost" />
          </div>
        </Panel>
      ) : null}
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
        <TextField {...runtime.message} multiline spellCheck />
        <div className="service-actions">
          <ActionButton action={runtime.syncNow} variant="primary" />
        </div>
      </Panel>
      <Panel label={page.digits.title}>
        <h3 className="panel-title">{page.digits.title}</h3>
        <p className="muted">{page.digits.help}</p>
        <div className="status-choices" role="group" aria-label={page.digits.title}>
          {page.digits.choices.map((choice) => (
            <button
              key={choice.id}
              type="button"
              className={`btn btn-compact ${choice.selected ? 'btn-primary' : 'btn-secondary'}`}
              aria-pressed={choice.selected}
              disabled={!choice.enabled}
              onClick={() => send(choice.intent)}
            >
              {choice.label}
            </button>
          ))}
        </div>
      </Panel>
    </div>
  );
}
