import { ActionButton } from '../../components/action-button';
import { FigureGrid } from '../../components/figure-grid';
import { Icon } from '../../components/icon';
import { Panel } from '../../components/panel';
import { SelectField } from '../../components/select-field';
import { TextField } from '../../components/text-field';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import type { AssetsPageModel, LibraryEntry, ShortList } from './model';

function ShortListCard({ list }: { list: ShortList }) {
  return (
    <section className="asset-short" data-list={list.id} aria-label={list.title}>
      <h4 className="list-title">{list.title}</h4>
      {list.entries.length === 0 ? (
        <p className="muted asset-empty-line">{list.empty}</p>
      ) : (
        <ul className="asset-chips">
          {list.entries.map((entry) => (
            <li key={entry.id} className="asset-chip" title={entry.url}>
              <span className="asset-chip-name" dir="auto">
                {entry.name}
              </span>
              <ActionButton action={entry.use} compact />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function LibraryRow({ entry }: { entry: LibraryEntry }) {
  return (
    <li className="event-row asset-row" data-asset={entry.id}>
      <span className="asset-icon" data-type={entry.type}>
        <Icon name={entry.icon} size={18} />
      </span>
      <div className="event-main">
        <strong dir="auto">{entry.name}</strong>
        <code className="asset-url" dir="ltr">
          {entry.url}
        </code>
        <div className="asset-tags">
          <span className="pill" data-local={entry.source.local}>
            {entry.source.label}
          </span>
          <span className={`pill ${entry.usage.used ? 'tone-ok' : ''}`} data-used={entry.usage.used}>
            {entry.usage.label}
          </span>
        </div>
      </div>
      <div className="service-actions">
        <ActionButton action={entry.test} compact />
        <ActionButton action={entry.remove} compact variant="ghost" />
      </div>
    </li>
  );
}

/** The local asset library: the add form, the draft shortcuts and the full list. */
export function AssetsPage({ page: model }: PageProps<AssetsPageModel>) {
  const { head, form, library } = model;
  return (
    <div className="service-stack assets-page">
      <style>{assetStyles}</style>
      <Panel wide label={head.title}>
        <div className="service-head">
          <div>
            <h3 className="panel-title">{head.title}</h3>
            <p className="muted asset-help">{head.help}</p>
          </div>
        </div>
        <FigureGrid figures={head.figures} />
        <div className="form-grid asset-form">
          <SelectField {...form.type} fieldId="type" />
          <TextField label={form.name.label} value={form.name.value} placeholder={form.name.placeholder} intent={form.name.intent} />
          <TextField
            label={form.url.label}
            value={form.url.value}
            placeholder={form.url.placeholder}
            intent={form.url.intent}
            className="asset-url-field"
          />
        </div>
        <div className="service-actions">
          <ActionButton action={form.chooseFile} />
          <ActionButton action={form.add} variant="primary" />
        </div>
      </Panel>

      <div className="snapshot-lists">
        {model.shortLists.map((list) => (
          <Panel key={list.id} label={list.title}>
            <ShortListCard list={list} />
          </Panel>
        ))}
      </div>

      <Panel wide label={model.title}>
        <h3 className="panel-title">{model.title}</h3>
        {library.entries.length === 0 ? (
          <div className="empty-note">
            <strong>{library.emptyTitle}</strong>
            <span className="muted">{library.emptyHelp}</span>
          </div>
        ) : (
          <ul className="event-list">
            {library.entries.map((entry) => (
              <LibraryRow key={entry.id} entry={entry} />
            ))}
          </ul>
        )}
        <p className="muted asset-help">{model.demoHelp}</p>
      </Panel>
    </div>
  );
}

// Page-local layout; everything else comes from the shared service styles.
const assetStyles = `
.assets-page .panel-wide { display: grid; gap: var(--space-4); align-content: start; }
.assets-page .panel-title { margin: 0; }
.asset-help { margin: 0; }
.asset-form .asset-url-field { grid-column: 1 / -1; }
.asset-empty-line { margin: 0; }
.asset-chips { display: grid; gap: var(--space-2); margin: 0; padding: 0; list-style: none; }
.asset-chip { display: flex; align-items: center; justify-content: space-between; gap: var(--space-2);
  padding-block: var(--space-1); padding-inline: var(--space-3); border: 1px solid var(--border);
  border-radius: var(--radius); background: var(--surface); }
.asset-chip-name { min-inline-size: 0; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.asset-icon { display: inline-grid; place-items: center; inline-size: 34px; block-size: 34px;
  border-radius: var(--radius); background: var(--accent-soft); color: var(--accent); }
.asset-url { overflow-wrap: anywhere; color: var(--fg-muted); font-size: 12px; text-align: start; }
.asset-tags { display: flex; flex-wrap: wrap; gap: var(--space-2); margin-block-start: var(--space-1); }
`;
