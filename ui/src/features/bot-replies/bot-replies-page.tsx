import { MirrorHead } from '../../components/mirror-kit';
import { Panel } from '../../components/panel';
import { TextField } from '../../components/text-field';
import type { PageProps } from '../../lib/page';
import '../../styles/community.css';
import '../../styles/service.css';
import type { BotRepliesPageModel } from './model';

/** The auto-reply rules with a local test of what a chat line would get. */
export function BotRepliesPage({ page: model }: PageProps<BotRepliesPageModel>) {
  const { test, rules } = model;
  return (
    <div className="service-stack bot-replies-page">
      <MirrorHead head={model.head} counters={model.counters} />
      <div className="community-columns">
        <Panel label={test.title}>
          <TextField
            label={test.field.label}
            value={test.field.value}
            intent={test.field.intent}
            args={{ field: test.field.id }}
            placeholder={test.field.placeholder}
            disabled={!test.field.enabled}
            fieldId="bot-test"
          />
          <div className="community-result" data-matched={test.result.matched} role="status" aria-live="polite">
            <strong>{test.result.title}</strong>
            {test.result.text ? <p dir="auto">{test.result.text}</p> : null}
            {test.result.help ? <p className="muted">{test.result.help}</p> : null}
          </div>
        </Panel>
        <Panel wide label={rules.title}>
          <h3 className="panel-title">{rules.title}</h3>
          {rules.entries.length === 0 ? (
            <>
              <p>{rules.empty}</p>
              <p className="muted">{rules.emptyHelp}</p>
            </>
          ) : (
            <ul className="mirror-rows">
              {rules.entries.map((rule, index) => (
                <li key={`${rule.id}-${index}`} className="community-rule" data-rule={rule.id}>
                  <span className="mirror-pill" data-enabled={rule.enabled}>
                    {rule.state}
                  </span>
                  <code dir="auto">{rule.trigger}</code>
                  <span dir="auto">{rule.reply}</span>
                </li>
              ))}
            </ul>
          )}
        </Panel>
      </div>
    </div>
  );
}
