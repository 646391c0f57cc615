import { ActionButton } from '../../components/action-button';
import type { Figure } from '../../components/figure-grid';
import { LinkLine, type LinkText } from '../../components/mirror-kit';
import { Panel } from '../../components/panel';
import type { Action } from '../../lib/protocol';

export interface WidgetLinkRow {
  key: string;
  label: string;
  link: LinkText;
  note: string | null;
  copy: Action;
  open: Action;
}

export interface WidgetLinkGroup {
  id: string;
  label: string;
  rows: WidgetLinkRow[];
}

/** The hub's widget links: the token, the local overlay and every catalogue widget by group. */
export interface WidgetLinksPanelModel {
  title: string;
  subtitle: string;
  token: Figure;
  notice: string | null;
  local: { title: string; help: string; url: string; copy: Action };
  groups: WidgetLinkGroup[];
}

export function WidgetLinksPanel({ model }: { model: WidgetLinksPanelModel }) {
  return (
    <Panel wide label={model.title}>
      <div className="service-head">
        <div className="mirror-heading">
          <h3 className="panel-title">{model.title}</h3>
          <p className="muted">{model.subtitle}</p>
        </div>
        <span className="widget-token">
          {model.token.label}: <code dir="ltr">{model.token.value}</code>
        </span>
      </div>
      {model.notice ? <p className="mirror-notice">{model.notice}</p> : null}
      <div className="mirror-card" data-widget-row="local">
        <div className="service-head">
          <div className="mirror-heading">
            <h4>{model.local.title}</h4>
            <p className="muted">{model.local.help}</p>
          </div>
          <ActionButton action={model.local.copy} compact />
        </div>
        <LinkLine link={{ url: model.local.url, text: model.local.url }} />
      </div>
      {model.groups.map((group) => (
        <section key={group.id} className="module-group" aria-labelledby={`widget-group-${group.id}`}>
          <h4 id={`widget-group-${group.id}`}>{group.label}</h4>
          <ul className="mirror-rows">
            {group.rows.map((row) => (
              <li key={row.key} className="mirror-row" data-widget-row={row.key}>
                <span>
                  <strong>{row.label}</strong>
                  {row.note ? <small className="muted">{row.note}</small> : null}
                </span>
                <LinkLine link={row.link} />
                <span className="service-actions">
                  <ActionButton action={row.copy} compact />
                  <ActionButton action={row.open} compact variant="ghost" />
                </span>
              </li>
            ))}
          </ul>
        </section>
      ))}
    </Panel>
  );
}
