import { ActionButton } from '../../components/action-button';
import { ActionRow, LinkLine, MirrorHead, WidgetFrame } from '../../components/mirror-kit';
import { Panel } from '../../components/panel';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import type { OverlaysPageModel } from './model';

/** The overlay studio: every cloud widget and the local OBS source, with previews and copies. */
export function OverlaysPage({ page: model }: PageProps<OverlaysPageModel>) {
  return (
    <div className="service-stack overlays-page">
      <MirrorHead head={model.head} counters={model.counters} />
      {model.notice ? <p className="mirror-notice">{model.notice}</p> : null}

      <Panel wide label={model.localSource.title}>
        <div className="service-head">
          <div className="mirror-heading">
            <h3 className="panel-title">{model.localSource.title}</h3>
            <p className="muted">{model.localSource.help}</p>
          </div>
          <ActionButton action={model.localSource.copy} compact />
        </div>
        <LinkLine link={{ url: model.localSource.url, text: model.localSource.url }} />
      </Panel>

      <div className="mirror-grid">
        {model.frames.map((frame) => (
          <article key={frame.key} className="mirror-card" data-frame={frame.key}>
            <header className="mirror-card-head">
              <div className="mirror-heading">
                <h4>{frame.label}</h4>
                <p className="muted">{frame.group}</p>
              </div>
              <ActionRow actions={frame.actions} />
            </header>
            <WidgetFrame frame={frame.frame} title={frame.label} />
          </article>
        ))}
      </div>

      <div className="mirror-grid">
        {model.summary.map((block) => (
          <Panel key={block.id} label={block.title}>
            <h3 className="panel-title">{block.title}</h3>
            {block.lines.length > 0 ? (
              <ul className="mirror-lines" data-summary={block.id}>
                {block.lines.map((line, index) => (
                  <li key={index}>
                    <span dir="auto">{line.label}</span>
                    <strong>{line.value}</strong>
                  </li>
                ))}
              </ul>
            ) : (
              <p className="muted">{block.empty}</p>
            )}
          </Panel>
        ))}
      </div>

      <div className="mirror-grid">
        {model.widgets.map((widget) => (
          <article key={widget.key} className="mirror-card" data-widget={widget.key}>
            <header className="mirror-card-head">
              <div className="mirror-heading">
                <h4>{widget.label}</h4>
                <p className="muted">{widget.group}</p>
              </div>
              <ActionRow actions={widget.actions} />
            </header>
            <LinkLine link={widget.link} />
          </article>
        ))}
      </div>
    </div>
  );
}
