import type { ReactNode } from 'react';
import type { Action } from '../lib/protocol';
import '../styles/mirror.css';
import { ActionButton } from './action-button';
import { Breakable } from './breakable';
import type { Figure } from './figure-grid';
import { FigureGrid } from './figure-grid';
import { Icon } from './icon';
import { Panel } from './panel';

// The pieces of the pages that mirror web dashboard settings. The core builds every link, text
// and flag; these components only lay them out.

/** A widget link, or an empty url and the "token required" text. */
export interface LinkText {
  url: string;
  text: string;
}

/** An embedded widget, or the locked frame shown without a widget token. */
export interface WidgetFrameModel {
  url: string;
  locked: { label: string; text: string } | null;
}

/** The live preview block: one selected link of the page in a frame. */
export interface PreviewBlockModel {
  title: string;
  help: string;
  label?: string;
  actions: Action[];
  frame: WidgetFrameModel;
  link: LinkText;
}

/** The widget preview card of the goals and rankings pages; `details` are the page's own. */
export interface PreviewCardModel<Details = Record<string, unknown>> {
  id: string;
  label: string;
  subtitle: string;
  actions: Action[];
  details: Details;
  frame: WidgetFrameModel;
  link: LinkText;
}

/** The head of a mirror page: title, subtitle and its actions (the web dashboard link). */
export interface MirrorHeadModel {
  title: string;
  subtitle: string;
  actions: Action[];
}

export function MirrorHead({ head, counters }: { head: MirrorHeadModel; counters?: Figure[] }) {
  return (
    <Panel wide label={head.title}>
      <div className="service-head">
        <div className="mirror-heading">
          <h3 className="panel-title">{head.title}</h3>
          {head.subtitle ? <p className="muted">{head.subtitle}</p> : null}
        </div>
        <div className="service-actions">
          {head.actions.map((action) => (
            <ActionButton key={action.id} action={action} variant={action.id === 'preview' ? 'primary' : 'secondary'} />
          ))}
        </div>
      </div>
      {counters ? <FigureGrid figures={counters} /> : null}
    </Panel>
  );
}

/** A link as text: the address (left to right whatever the page direction) or the lock notice. */
export function LinkLine({ link }: { link: LinkText }) {
  return link.url ? (
    <code className="mirror-link" dir="ltr">
      <Breakable text={link.text} />
    </code>
  ) : (
    <span className="mirror-link mirror-link-locked">{link.text}</span>
  );
}

/** The embedded widget, loaded only when it scrolls near; the locked frame without a token. */
export function WidgetFrame({ frame, title }: { frame: WidgetFrameModel; title: string }) {
  if (!frame.url) {
    return (
      <div className="mirror-frame mirror-frame-locked" role="note">
        <Icon name="lock" size={22} />
        <strong>{frame.locked?.label}</strong>
        <span className="muted">{frame.locked?.text}</span>
      </div>
    );
  }
  return (
    <iframe
      key={frame.url}
      className="mirror-frame"
      src={frame.url}
      title={title}
      loading="lazy"
      sandbox="allow-scripts allow-same-origin"
      referrerPolicy="no-referrer"
    />
  );
}

export function ActionRow({ actions }: { actions: Action[] }) {
  return (
    <div className="service-actions">
      {actions.map((action) => (
        <ActionButton key={action.id} action={action} compact variant={action.id === 'preview' ? 'primary' : 'secondary'} />
      ))}
    </div>
  );
}

export function PreviewBlock({ block }: { block: PreviewBlockModel }) {
  return (
    <Panel wide label={block.title}>
      <div className="service-head">
        <div className="mirror-heading">
          <h3 className="panel-title">{block.title}</h3>
          {block.help ? <p className="muted">{block.help}</p> : null}
        </div>
        <ActionRow actions={block.actions} />
      </div>
      {block.label ? <p className="mirror-selected">{block.label}</p> : null}
      <WidgetFrame frame={block.frame} title={block.label ?? block.title} />
      <LinkLine link={block.link} />
    </Panel>
  );
}

export function PreviewCard<Details>({ card, children }: { card: PreviewCardModel<Details>; children?: ReactNode }) {
  return (
    <article className="mirror-card" data-card={card.id}>
      <header className="mirror-card-head">
        <div className="mirror-heading">
          <h4 dir="auto">{card.label}</h4>
          {card.subtitle ? <p className="muted">{card.subtitle}</p> : null}
        </div>
        <ActionRow actions={card.actions} />
      </header>
      {children}
      <WidgetFrame frame={card.frame} title={card.label} />
      <LinkLine link={card.link} />
    </article>
  );
}

/** A small labelled value inside a card. */
export function CardCounters({ counters }: { counters: Figure[] }) {
  return (
    <dl className="mirror-counters">
      {counters.map((counter) => (
        <div key={counter.id}>
          <dt>{counter.label}</dt>
          <dd dir="auto">{counter.value}</dd>
        </div>
      ))}
    </dl>
  );
}

/** A bar filled to `percent` (0–100). */
export function Meter({ percent, label }: { percent: number; label: string }) {
  const value = Math.max(0, Math.min(100, percent));
  return (
    <div className="mirror-meter" role="meter" aria-valuemin={0} aria-valuemax={100} aria-valuenow={value} aria-label={label}>
      <span style={{ inlineSize: `${value}%` }} />
    </div>
  );
}

/** One of a page's widget links, with its preview (select) and copy buttons. */
export interface LinkCardModel {
  id: string;
  label: string;
  selected: boolean;
  link: LinkText;
  actions: Action[];
}

/** The link card of a page with several links; the selected one is the live preview's. */
export function LinkCards({ links }: { links: LinkCardModel[] }) {
  return (
    <div className="mirror-grid">
      {links.map((link) => (
        <article key={link.id} className="mirror-card" data-link={link.id} data-selected={link.selected}>
          <header className="mirror-card-head">
            <h4>{link.label}</h4>
            <ActionRow actions={link.actions} />
          </header>
          <LinkLine link={link.link} />
        </article>
      ))}
    </div>
  );
}
