import { ActionButton } from '../../components/action-button';
import { ActionRow, MirrorHead } from '../../components/mirror-kit';
import { useSendIntent } from '../../components/intent';
import { OriginChange } from '../../components/origin-change';
import { Panel } from '../../components/panel';
import { TextField } from '../../components/text-field';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import '../../styles/account-pages.css';
import type { SettingsPageModel } from './model';

/** The account profile and preferences, saved to the service; the server and backup cards. */
export function SettingsPage({ page: model }: PageProps<SettingsPageModel>) {
  const send = useSendIntent();
  return (
    <div className="service-stack settings-page">
      <MirrorHead head={model.head} />
      {model.error ? (
        <p className="account-error" role="alert" data-error="settings">
          {model.error}
        </p>
      ) : null}
      <div className="account-columns">
        <Panel wide label={model.account.title}>
          <h3 className="panel-title">{model.account.title}</h3>
          <div className="form-grid">
            {model.account.fields.map((field) => (
              <TextField
                key={field.id}
                label={field.label}
                value={field.value}
                intent={field.intent}
                args={{ field: field.id }}
                type={field.type}
                placeholder={field.placeholder}
                disabled={!field.enabled}
                dir={field.type === 'email' ? 'ltr' : 'auto'}
                fieldId={field.id}
              />
            ))}
          </div>
        </Panel>
        <Panel wide label={model.preferences.title}>
          <h3 className="panel-title">{model.preferences.title}</h3>
          <div className="account-switches">
            {model.preferences.toggles.map((toggle) => (
              <label key={toggle.id} className="account-switch" data-switch={toggle.id}>
                <input type="checkbox" role="switch" checked={toggle.value} disabled={!toggle.enabled} onChange={() => send(toggle.intent)} />
                <span>{toggle.label}</span>
                <small className="mirror-pill" data-enabled={toggle.value}>
                  {toggle.state}
                </small>
              </label>
            ))}
          </div>
        </Panel>
      </div>
      <div className="account-columns">
        <Panel wide label={model.server.title}>
          <h3 className="panel-title">{model.server.title}</h3>
          <code className="mirror-link" dir="ltr">
            {model.server.origin}
          </code>
          <p className="muted">{model.server.help}</p>
          <OriginChange change={model.server.change} />
        </Panel>
        <Panel wide label={model.backup.title}>
          <h3 className="panel-title">{model.backup.title}</h3>
          <p className="muted">{model.backup.help}</p>
          <ActionRow actions={model.backup.actions} />
        </Panel>
      </div>
      <Panel wide label={model.quickActions.title}>
        <h3 className="panel-title">{model.quickActions.title}</h3>
        <div className="service-actions" aria-busy={model.saving}>
          {model.quickActions.actions.map((action) => (
            <ActionButton key={action.id} action={action} variant={action.id === 'save' ? 'primary' : 'secondary'} />
          ))}
        </div>
      </Panel>
    </div>
  );
}
