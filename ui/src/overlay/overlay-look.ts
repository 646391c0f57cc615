import type { OverlayRecord } from '../lib/protocol';
import { isVideoUrl } from '../lib/media';

/**
 * How the stream card looks for one record. Records come from rules, the service and previews,
 * so every value that reaches markup or style is checked here: colours only as "#" and six hex
 * digits, fonts only as plain family names, sizes as numbers within the editor's ranges, pictures
 * only from addresses a picture may come from.
 */

export const NAME_SIZE = { min: 10, max: 80 };
export const MESSAGE_SIZE = { min: 10, max: 80 };
export const AVATAR_SIZE = { min: 40, max: 360, fallback: 150 };

/** The viewer's picture and the gift badge never grow past this, whatever the rule asks. */
const AVATAR_CAP = 200;

export interface CardLook {
  title: string;
  /** The title as its own line; off when the rule hides the name or the message already says it. */
  showTitle: boolean;
  /** The message cut around the viewer's name, so the name is drawn once, emphasised in place. */
  message: { before: string; name: string; after: string } | { text: string };
  media: { url: string; kind: 'video' | 'picture' | 'gift' } | null;
  avatarUrl: string;
  /** The gift picture drawn as a badge, when it is not already the card's media. */
  giftUrl: string;
  avatarSize: number;
  nameStyle: { color?: string; fontSize?: number; fontFamily?: string };
  messageStyle: { color?: string; fontSize?: number; fontFamily?: string };
  ringColor?: string;
}

const colourPattern = /^#[0-9a-f]{6}$/i;
// Letters of any script, digits, spaces, hyphens and underscores: nothing that could end the
// family name or start another declaration.
const fontPattern = /^[\p{L}\p{N} _-]{1,64}$/u;
const schemePattern = /^([a-z][a-z0-9+.-]*):/i;

export function safeColour(value: unknown): string | undefined {
  return typeof value === 'string' && colourPattern.test(value.trim()) ? value.trim() : undefined;
}

export function safeFont(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const name = value.trim();
  if (!fontPattern.test(name)) return undefined;
  // The family is tried first; the card's own fonts stay behind it for missing glyphs and
  // machines without that font.
  return `"${name}", var(--font-sans)`;
}

export function sizeWithin(value: unknown, range: { min: number; max: number }): number | undefined {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(number) || number <= 0) return undefined;
  return Math.min(range.max, Math.max(range.min, Math.round(number)));
}

/** A picture or video address: web, local file, inline picture or blob, or a path of this origin. */
export function safeMediaUrl(value: unknown): string {
  if (typeof value !== 'string') return '';
  const url = value.trim();
  if (url === '' || url.startsWith('//')) return '';
  const scheme = schemePattern.exec(url)?.[1]?.toLowerCase();
  if (scheme === undefined) return url;
  if (scheme === 'http' || scheme === 'https' || scheme === 'file' || scheme === 'blob') return url;
  if (scheme === 'data' && /^data:(image|video)\//i.test(url)) return url;
  return '';
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function cardLook(record: OverlayRecord): CardLook {
  const style = record.style !== null && typeof record.style === 'object' ? record.style : {};
  const title = text(record.title);
  const message = text(record.message);
  const nameShown = style.showName !== false;

  const mediaUrl = record.type === 'media' ? safeMediaUrl(record.mediaUrl) : '';
  const giftImage = safeMediaUrl(record.giftImageUrl);
  let media: CardLook['media'] = null;
  if (mediaUrl !== '') {
    // The gift picture as the card's media is a small transparent picture: drawn whole, not
    // cropped into the wide media box.
    media = { url: mediaUrl, kind: isVideoUrl(mediaUrl) ? 'video' : mediaUrl === giftImage ? 'gift' : 'picture' };
  }

  // On a message card the title is the viewer's name, and templates such as "Thank you {user}!"
  // already say it: it is then drawn once, inside the message.
  const at = record.type === 'message' && title.trim() !== '' ? message.indexOf(title) : -1;
  const split = nameShown && at >= 0;

  return {
    title,
    showTitle: nameShown && !split,
    message: split ? { before: message.slice(0, at), name: title, after: message.slice(at + title.length) } : { text: message },
    media,
    avatarUrl: safeMediaUrl(record.avatarUrl),
    giftUrl: media?.kind === 'gift' ? '' : giftImage,
    avatarSize: Math.min(AVATAR_CAP, sizeWithin(style.avatarSize, AVATAR_SIZE) ?? AVATAR_SIZE.fallback),
    nameStyle: { color: safeColour(style.nameColor), fontSize: sizeWithin(style.nameSize, NAME_SIZE), fontFamily: safeFont(style.nameFont) },
    messageStyle: {
      color: safeColour(style.messageColor),
      fontSize: sizeWithin(style.messageSize, MESSAGE_SIZE),
      fontFamily: safeFont(style.messageFont),
    },
    ringColor: safeColour(style.borderColor),
  };
}

/** Entrance and exit follow the viewer's motion setting; OBS sources honour it too. */
export function prefersReducedMotion(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}
