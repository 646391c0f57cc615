import { ActionButton } from '../../components/action-button';
import { Breakable } from '../../components/breakable';
import { Icon } from '../../components/icon';
import { Panel } from '../../components/panel';
import type { PageProps } from '../../lib/page';
import '../../styles/service.css';
import '../../styles/overview.css';
import type { TiktokReadinessPageModel } from './model';

const toneIcon = { ready: 'badge-check', limited: 'triangle-alert', missing: 'circle' } as const;

/** The TikTok account card, the connection states and the four feature cards. */
export function TiktokReadinessPage({ page }: PageProps<TiktokReadinessPageModel>) {
  const { account } = page;
  return (
    <div className="service-stack">
      <Panel label={page.title}>
        <div className="service-head">
          <div className="tiktok-account">
            {account.avatarUrl ? (
              <img className="tiktok-avatar" src={account.avatarUrl} alt="" width={44} height={44} referrerPolicy="no-referrer" />
            ) : (
              <span className="tiktok-avatar">
                <Icon name="user-round" size={22} />
              </span>
            )}
            <span>
              <strong dir="auto">{account.name}</strong>
              <span className="muted" dir="auto">
                {account.detail}
              </span>
            </span>
          </div>
          <ActionButton action={page.openSettings} compact variant="ghost" />
        </div>
        <p className="muted">{page.subtitle}</p>
        <ul className="figure-grid">
          {page.states.map((state) => (
            <li key={state.id} className={`figure ${state.ready ? 'is-ready' : 'is-missing'}`}>
              <span className="figure-label">{state.label}</span>
              <span className="figure-value" dir="auto" title={state.value}>
                <Breakable text={state.value} />
              </span>
            </li>
          ))}
        </ul>
      </Panel>
      <ul className="tiktok-features">
        {page.features.map((feature) => (
          <li key={feature.id} className={`tiktok-feature tone-card-${feature.tone}`} data-state={feature.state}>
            <Icon name={toneIcon[feature.tone]} size={18} />
            <strong>{feature.label}</strong>
            <span className="muted">{feature.detail}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
