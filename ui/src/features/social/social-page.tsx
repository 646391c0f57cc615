import { FigureGrid } from '../../components/figure-grid';
import { ActionRow, LinkLine, MirrorHead, PreviewBlock } from '../../components/mirror-kit';
import { useSendIntent } from '../../components/intent';
import { Panel } from '../../components/panel';
import { TextField, numberOrText } from '../../components/text-field';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import '../../styles/account-pages.css';
import type { SocialChoice, SocialPageModel } from './model';

function Choice({ choice, name }: { choice: SocialChoice; name: string }) {
  const send = useSendIntent();
  return (
    <fieldset className="account-group" data-group={name}>
      <legend className="field-label">{choice.label}</legend>
      <div className="status-choices" role="group" aria-label={choice.label}>
        {choice.options.map((option) => (
          <button
            key={option.id}
            type="button"
            className={`btn btn-compact ${option.selected ? 'btn-primary' : 'btn-secondary'}`}
            aria-pressed={option.selected}
            data-option={option.id}
            onClick={() => send(option.intent)}
          >
            {option.label}
          </button>
        ))}
      </div>
    </fieldset>
  );
}

function Switch({ label, checked, onToggle, id }: { label: string; checked: boolean; onToggle: () => void; id: string }) {
  return (
    <label className="account-switch" data-switch={id}>
      <input type="checkbox" role="switch" checked={checked} onChange={onToggle} />
      <span>{label}</span>
    </label>
  );
}

/** The social widget: the local draft's controls, its preview card and the widget designs. */
export function SocialPage({ page: model }: PageProps<SocialPageModel>) {
  const send = useSendIntent();
  const { controls, card } = model;
  const set = (field: string, value: unknown) => send({ name: 'social.set', args: { field, value } });
  return (
    <div className="service-stack social-page">
      <MirrorHead head={model.head} counters={model.counters} />
      <div className="account-columns">
        <Panel wide label={controls.title}>
          <div className="service-head">
            <div className="mirror-heading">
              <h3 className="panel-title">{controls.title}</h3>
              <p className="muted">{controls.help}</p>
            </div>
            <span className="mirror-pill">{controls.tag}</span>
          </div>
          <Choice choice={controls.layout} name="layout" />
          <Choice choice={controls.style} name="style" />
          <div className="form-grid">
            <TextField
              label={controls.maxVisible.label}
              value={String(controls.maxVisible.value)}
              intent="social.set"
              args={{ field: 'maxVisible' }}
              toValue={numberOrText}
              type="number"
              min={1}
              max={12}
              fieldId="maxVisible"
            />
          </div>
          <div className="account-switches">
            <Switch id="showIcons" label={controls.showIcons.label} checked={controls.showIcons.value} onToggle={() => set('showIcons', !controls.showIcons.value)} />
            <Switch id="rtl" label={controls.rtl.label} checked={controls.rtl.value} onToggle={() => set('rtl', !controls.rtl.value)} />
          </div>
          <ul className="social-drafts">
            {controls.accounts.map((account) => (
              <li key={account.id} className="social-draft" data-account={account.id}>
                <Switch
                  id={`enabled-${account.index}`}
                  label={controls.labels.enabled}
                  checked={account.enabled}
                  onToggle={() => send({ name: 'social.account', args: { index: account.index, field: 'enabled', value: !account.enabled } })}
                />
                <TextField label={controls.labels.name} value={account.name} intent="social.account" args={{ index: account.index, field: 'name' }} fieldId={`name-${account.index}`} />
                <TextField label={controls.labels.handle} value={account.handle} intent="social.account" args={{ index: account.index, field: 'handle' }} fieldId={`handle-${account.index}`} />
              </li>
            ))}
          </ul>
        </Panel>
        <Panel wide label={model.title}>
          <div className={`social-card social-style-${card.style}`} dir={card.dir} data-style={card.style}>
            {card.entries.length > 0 ? (
              card.entries.map((entry) => (
                <div key={entry.id} className="social-entry" data-entry={entry.id}>
                  <span className="social-badge">{entry.badge}</span>
                  <strong dir="auto">{entry.name}</strong>
                  <span className="muted" dir="auto">
                    {entry.detail}
                  </span>
                </div>
              ))
            ) : (
              <p className="muted">{card.empty}</p>
            )}
          </div>
          <FigureGrid figures={card.figures} />
          <ul className="social-accounts">
            {card.accounts.map((account) => (
              <li key={account.id} className="social-account">
                <strong dir="auto">{account.name}</strong>
                <span className="mirror-pill">{account.state}</span>
                <span dir="auto">{account.detail}</span>
              </li>
            ))}
          </ul>
        </Panel>
      </div>
      <PreviewBlock block={model.live} />
      <div className="mirror-grid">
        {model.designs.map((design) => (
          <article key={design.id} className="mirror-card" data-design={design.id} data-selected={design.selected}>
            <header className="mirror-card-head">
              <div className="mirror-heading">
                <h4>{design.label}</h4>
                <p className="muted">{design.layout}</p>
              </div>
              <ActionRow actions={design.actions} />
            </header>
            <LinkLine link={design.link} />
          </article>
        ))}
      </div>
    </div>
  );
}
