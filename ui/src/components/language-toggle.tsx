import type { LanguageToggle as Model } from '../lib/protocol';
import { Icon } from './icon';
import { useSendIntent } from './intent';

export function LanguageToggle({ model }: { model: Model }) {
  const send = useSendIntent();
  return (
    <button type="button" className="btn btn-ghost lang-toggle" title={model.title} onClick={() => send(model.intent)}>
      <Icon name={model.icon || 'globe'} size={17} />
      <span>{model.label}</span>
    </button>
  );
}
