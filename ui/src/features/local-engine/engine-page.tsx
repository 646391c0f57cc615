import { ActionButton } from '../../components/action-button';
import { FigureGrid } from '../../components/figure-grid';
import { useSendIntent } from '../../components/intent';
import { Panel } from '../../components/panel';
import { SelectField } from '../../components/select-field';
import { TextField } from '../../components/text-field';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import type { LocalEnginePageModel, HistoryRow, RuleRow, StatusCard } from './model';
import { RuleEditor } from './rule-editor';

function Card({ card }: { card: StatusCard }) {
  return (
    <section className={`engine-card tone-card-${card.tone}`} data-card={card.id} aria-label={card.title}>
      <span className="muted engine-small">{card.title}</span>
      <strong className={`pill tone-${card.tone}`} dir="auto">
        {card.value}
      </strong>
      {card.lines.map((line, index) => (
        <span key={index} className="muted engine-small" dir="auto">
          {line}
        </span>
      ))}
      {card.help ? <p className="muted engine-small engine-help">{card.help}</p> : null}
    </section>
  );
}

function SafetySwitch({
  model,
  help,
  onToggle,
  id = 'armed',
}: {
  model: { label: string; on: boolean };
  help: string;
  onToggle: () => void;
  id?: string;
}) {
  return (
    <label className="engine-switch" data-switch={id}>
      <input type="checkbox" role="switch" checked={model.on} onChange={onToggle} />
      <span className="engine-switch-text">
        <span className="engine-switch-label">{model.label}</span>
        {help ? <small className="muted">{help}</small> : null}
      </span>
    </label>
  );
}

function Rule({ rule }: { rule: RuleRow }) {
  return (
    <li className={`event-row engine-rule${rule.enabled ? '' : ' is-disabled'}`} data-rule={rule.id}>
      <div className="event-main">
        <div className="engine-rule-head">
          <strong dir="auto" className="engine-rule-name">
            {rule.name}
          </strong>
          <span className={`pill ${rule.enabled ? 'tone-ok' : ''}`}>{rule.state}</span>
        </div>
        <span className="muted engine-small" dir="auto">
          {rule.summary}
        </span>
        <div className="asset-tags engine-tags">
          {rule.tags.map((tag, index) => (
            <span key={index} className="pill engine-tag" dir="auto">
              {tag}
            </span>
          ))}
        </div>
      </div>
      <div className="service-actions">
        <ActionButton action={rule.test} compact />
        <ActionButton action={rule.edit} compact />
        <ActionButton action={rule.toggle} compact />
        <ActionButton action={rule.remove} compact variant="ghost" iconOnly />
      </div>
    </li>
  );
}

function History({ entry }: { entry: HistoryRow }) {
  return (
    <li className="event-row engine-history" data-status={entry.status}>
      <span className={`pill engine-status-${entry.status}`}>{entry.statusLabel}</span>
      <div className="event-main">
        <strong dir="auto">{entry.rule}</strong>
        <span className="muted engine-small" dir="auto">
          {entry.kind} {entry.from} {entry.user}
          {entry.outputs ? ` · ${entry.outputs}` : ''}
        </span>
        <span className="engine-small" dir="auto">
          {entry.message}
        </span>
      </div>
      <time className="muted engine-small">{entry.time}</time>
    </li>
  );
}

/** The local action engine: status, safety, rules with their editor, tests, queue and history. */
export function EnginePage({ page: model }: PageProps<LocalEnginePageModel>) {
  const send = useSendIntent();
  const { screen, safety, filters, diagnostics, history } = model;
  const armed = safety.switch;
  return (
    <div className="service-stack engine-page">
      <style>{engineStyles}</style>
      <div className="engine-cards">
        {model.cards.map((card) => (
          <Card key={card.id} card={card} />
        ))}
      </div>

      <div className="engine-top">
        <Panel label={screen.label}>
          <div className="engine-screen">
            <SelectField label={screen.label} value={screen.value} options={screen.options} intent={screen.intent} fieldId="screen" />
            <div className="engine-screen-info">
              <span className="muted" data-screen-count>
                {screen.count}
              </span>
              <span className={`pill ${screen.online ? 'tone-ok' : 'tone-warning'}`}>{screen.onlineLabel}</span>
            </div>
          </div>
        </Panel>
        <Panel label={safety.switch.label}>
          <div className={`engine-safety${safety.paused ? ' is-paused' : ''}`} data-paused={safety.paused}>
            <SafetySwitch model={armed} help={safety.help} onToggle={() => send({ name: armed.intent, args: { value: armed.on } })} />
            <div className="engine-key">
              <TextField
                label={safety.key.label}
                value={safety.key.value}
                placeholder={safety.key.placeholder}
                intent={safety.key.intent}
                dir="ltr"
                fieldId="keyboardKey"
              />
              <ActionButton action={safety.test} />
            </div>
            <SafetySwitch
              id="scanCodes"
              model={safety.scanCodes}
              help={safety.scanCodes.help}
              onToggle={() => send(safety.scanCodes.intent)}
            />
          </div>
        </Panel>
      </div>

      <div className="engine-add">
        <ActionButton action={model.add} variant="primary" />
        <span className="muted" data-counts>
          {model.counts}
        </span>
      </div>

      {model.editor ? <RuleEditor editor={model.editor} /> : null}

      <Panel wide label={model.title}>
        <div className="engine-filters">
          <TextField
            label={filters.search.label}
            hideLabel
            type="search"
            value={filters.search.value}
            placeholder={filters.search.placeholder}
            intent={filters.search.intent}
            fieldId="search"
          />
          <SelectField {...filters.trigger} fieldId="triggerFilter" />
          <SelectField {...filters.output} fieldId="outputFilter" />
        </div>
        <FigureGrid figures={model.figures} />
        {model.rules.length > 0 ? (
          <ul className="event-list engine-rules">
            {model.rules.map((rule) => (
              <Rule key={rule.id} rule={rule} />
            ))}
          </ul>
        ) : model.empty ? (
          <div className="empty-note" data-empty>
            <strong>{model.empty.title}</strong>
            <span className="muted">{model.empty.help}</span>
          </div>
        ) : null}
      </Panel>

      <Panel wide label={model.demo[0]?.label}>
        <div className="service-actions engine-demo">
          {model.demo.map((button) => (
            <span key={button.id} className={button.danger ? 'engine-danger' : undefined}>
              <ActionButton action={button} variant={button.danger ? 'ghost' : 'secondary'} />
            </span>
          ))}
        </div>
        <FigureGrid figures={model.counters} />
        <p className="engine-last" dir="auto">
          {model.lastMessage}
        </p>
        {model.waiting.length > 0 ? (
          <ol className="engine-waiting">
            {model.waiting.map((name, index) => (
              <li key={index} dir="auto">
                {name}
              </li>
            ))}
          </ol>
        ) : null}
      </Panel>

      <Panel wide label={diagnostics.title}>
        <div className={`engine-diagnostics${diagnostics.attention ? ' is-attention' : ''}`} data-attention={diagnostics.attention}>
          <h3 className="panel-title">{diagnostics.title}</h3>
          <p className="muted engine-small">{diagnostics.help}</p>
          <FigureGrid figures={diagnostics.figures} />
          <div>
            <ActionButton action={model.clearQueue} />
          </div>
        </div>
      </Panel>

      <Panel wide label={history.title}>
        <h3 className="panel-title">{history.title}</h3>
        {history.entries.length === 0 ? (
          <div className="empty-note">
            <strong>{history.emptyTitle}</strong>
            <span className="muted">{history.emptyHelp}</span>
          </div>
        ) : (
          <ul className="event-list">
            {history.entries.map((entry) => (
              <History key={entry.id} entry={entry} />
            ))}
          </ul>
        )}
      </Panel>
    </div>
  );
}

// Page-local layout; everything else comes from the shared service styles.
const engineStyles = `
.engine-page .panel-wide { display: grid; gap: var(--space-4); align-content: start; }
.engine-page .panel-title { margin: 0; }
.engine-small { font-size: 12px; margin: 0; }
.engine-cards { display: grid; grid-template-columns: repeat(auto-fit, minmax(200px, 1fr)); gap: var(--space-3); }
.engine-card { display: grid; gap: var(--space-1); align-content: start; padding: var(--space-3);
  border: 1px solid var(--border); border-radius: var(--radius); background: var(--surface); }
.engine-card .pill { justify-self: start; }
.engine-top { display: grid; grid-template-columns: repeat(auto-fit, minmax(300px, 1fr)); gap: var(--space-3); }
.engine-screen { display: grid; gap: var(--space-2); }
.engine-screen-info { display: flex; align-items: center; gap: var(--space-2); flex-wrap: wrap; }
.engine-safety { display: grid; gap: var(--space-3); padding: var(--space-2); border-radius: var(--radius); }
.engine-safety.is-paused { background: var(--danger-soft); }
.engine-key { display: flex; align-items: flex-end; gap: var(--space-2); }
.engine-key .field { flex: 1; }
.engine-switch { display: flex; align-items: flex-start; gap: var(--space-3); cursor: pointer; }
.engine-switch input { margin-block-start: 3px; inline-size: 18px; block-size: 18px; accent-color: var(--accent); flex: none; }
.engine-switch-text { display: grid; gap: 2px; }
.engine-switch-label { font-weight: 600; }
.engine-add { display: flex; align-items: center; gap: var(--space-3); flex-wrap: wrap; }
.engine-filters { display: grid; grid-template-columns: 2fr 1fr 1fr; gap: var(--space-3); align-items: end; }
.engine-rule.is-disabled { opacity: 0.62; }
.engine-rule-head { display: flex; align-items: center; gap: var(--space-2); min-inline-size: 0; }
.engine-rule-name { overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.engine-tag { font-size: 11px; max-inline-size: 22ch; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.engine-danger .btn { color: var(--danger); border-color: var(--danger-soft); }
.engine-last { margin: 0; }
.engine-waiting { margin: 0; padding-inline-start: var(--space-5, 20px); color: var(--fg-muted); font-size: 13px; }
.engine-diagnostics { display: grid; gap: var(--space-3); padding: var(--space-2); border-radius: var(--radius);
  border-inline-start: 3px solid var(--ok, #2fb37b); }
.engine-diagnostics.is-attention { border-inline-start-color: var(--danger); }
.engine-diagnostics .figure:nth-child(3) .figure-value { font-size: 14px; font-weight: 500; overflow-wrap: anywhere; }
.engine-history time { white-space: nowrap; }
.engine-status-completed { color: var(--ok, #2fb37b); }
.engine-status-failed, .engine-status-dropped, .engine-status-blocked { color: var(--danger); }
.engine-backdrop { position: fixed; inset: 0; z-index: 50; display: grid; place-items: center; padding: var(--space-4);
  background: oklch(0.15 0.02 260 / 0.62); }
.engine-dialog { display: grid; grid-template-rows: auto 1fr auto; inline-size: min(860px, 100%); max-block-size: calc(100vh - 48px);
  border: 1px solid var(--border); border-radius: var(--radius); background: var(--bg, var(--surface)); box-shadow: 0 24px 60px rgb(0 0 0 / 0.45); }
.engine-dialog:focus { outline: none; }
.engine-dialog-head, .engine-dialog-foot { display: flex; align-items: center; justify-content: space-between; gap: var(--space-3);
  padding: var(--space-3) var(--space-4); border-block-end: 1px solid var(--border); }
.engine-dialog-head > div { display: flex; align-items: center; gap: var(--space-2); }
.engine-dialog-foot { border-block-end: 0; border-block-start: 1px solid var(--border); justify-content: flex-end; }
.engine-dialog-body { display: grid; gap: var(--space-4); padding: var(--space-4); overflow: auto; overscroll-behavior: contain; }
.field-with-pick { display: flex; gap: var(--space-2); align-items: stretch; }
.field-with-pick .field-input { flex: 1; min-inline-size: 0; }
.engine-builder-head { display: flex; justify-content: space-between; gap: var(--space-3); align-items: flex-start; }
.engine-fields { grid-template-columns: repeat(auto-fit, minmax(220px, 1fr)); }
.engine-fields .engine-gifts { grid-column: 1 / -1; }
.engine-gifts { display: grid; gap: var(--space-2); padding: var(--space-3); border: 1px solid var(--border); border-radius: var(--radius); }
.engine-gift-selected { display: flex; align-items: center; gap: var(--space-2); }
.engine-gift-selected > span { display: grid; }
.engine-gift-grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(96px, 1fr)); gap: var(--space-2); }
.engine-gift { display: grid; justify-items: center; gap: 2px; padding: var(--space-2); border: 1px solid var(--border);
  border-radius: var(--radius); background: var(--surface); color: inherit; cursor: pointer; font: inherit; }
.engine-gift.is-selected { border-color: var(--accent); background: var(--accent-soft); }
.engine-gift-name { font-size: 12px; max-inline-size: 100%; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.engine-gift-picture { border-radius: 8px; object-fit: contain; }
.engine-gift-initial { display: inline-grid; place-items: center; background: var(--accent-soft); color: var(--accent); font-weight: 700; }
.engine-toggles { border: 0; margin: 0; padding: 0; display: grid; gap: var(--space-2); }
.engine-summary { margin: 0; font-weight: 600; }
.engine-display-toggle { justify-self: start; }
.engine-display { display: grid; gap: var(--space-3); }
.engine-color { padding: 2px; block-size: 36px; }
@media (max-width: 760px) { .engine-filters { grid-template-columns: 1fr; } }
`;
