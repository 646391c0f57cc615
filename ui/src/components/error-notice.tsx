import { Icon } from './icon';

/**
 * The one-line error notice; draws nothing for an empty text. Its text may be an English sentence
 * from the core in an Arabic screen, so it takes its direction from its own content.
 */
export function ErrorNotice({ text }: { text: string }) {
  if (!text) return null;
  return (
    <div className="notice notice-danger" role="alert">
      <Icon name="triangle-alert" size={18} />
      <span dir="auto">{text}</span>
    </div>
  );
}

/** A one-line note the creator should know about (not an error); nothing for an empty text. */
export function InfoNotice({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p className="notice notice-info">
      <Icon name="triangle-alert" size={18} />
      <span>{text}</span>
    </p>
  );
}
