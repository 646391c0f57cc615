import { ActionButton } from '../../components/action-button';
import { FigureGrid } from '../../components/figure-grid';
import { Icon } from '../../components/icon';
import { Panel } from '../../components/panel';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import '../../styles/records.css';
import type { ReleasePageModel } from './model';

/** Release readiness: installed and published versions, native bridges, check and install. */
export function ReleasePage({ page: model }: PageProps<ReleasePageModel>) {
  const { check, bridges } = model;
  return (
    <div className="service-stack">
      <Panel label={model.title}>
        <h3 className="panel-title">{model.title}</h3>
        <FigureGrid figures={model.figures} />
        <div className={`release-check release-${check.status}`} role="status">
          <strong dir="auto">{check.message}</strong>
          <p className="muted" dir="auto">
            {check.detail}
          </p>
        </div>
        <div className="service-actions">
          {model.actions.map((action) => (
            <ActionButton key={action.id} action={action} variant={action.id === 'installUpdate' ? 'primary' : 'secondary'} />
          ))}
        </div>
      </Panel>
      <Panel label={bridges.title}>
        <h3 className="panel-title">{bridges.title}</h3>
        <p className="muted">{bridges.help}</p>
        <ul className="bridge-tiles">
          {bridges.tiles.map((tile) => (
            <li key={tile.id} className={`bridge-tile ${tile.ready ? 'is-ready' : 'is-preview'}`}>
              <Icon name={tile.ready ? 'badge-check' : 'monitor'} size={18} />
              <span className="bridge-label">{tile.label}</span>
              <span className="muted">{tile.text}</span>
            </li>
          ))}
        </ul>
        <ul className="check-list">
          {model.checklist.map((line) => (
            <li key={line}>
              <Icon name="badge-check" size={16} />
              <span>{line}</span>
            </li>
          ))}
        </ul>
      </Panel>
    </div>
  );
}
