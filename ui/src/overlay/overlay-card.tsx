import { useEffect, useState } from 'react';
import type { OverlayRecord } from '../lib/protocol';
import { overlayPlacement } from '../lib/media';
import { cardLook, prefersReducedMotion } from './overlay-look';

/** How long the card takes to leave; the CSS exit animation lasts as long. */
export const EXIT_MS = 280;

/**
 * The record to draw and whether it is leaving: a record that goes away stays for its exit
 * animation, unless motion is reduced; a new record replaces the old one at once.
 */
function useShownRecord(record: OverlayRecord | null | undefined) {
  const [kept, setKept] = useState<OverlayRecord | null>(record ?? null);
  const [gone, setGone] = useState<OverlayRecord | null>(null);
  if (record && record !== kept) setKept(record);

  useEffect(() => {
    if (record || !kept) return;
    const timer = setTimeout(() => setGone(kept), prefersReducedMotion() ? 0 : EXIT_MS);
    return () => clearTimeout(timer);
  }, [record, kept]);

  if (record) return { shown: record, leaving: false };
  if (!kept || gone === kept || prefersReducedMotion()) return { shown: null, leaving: false };
  return { shown: kept, leaving: true };
}

/** A picture that takes its box at once and leaves no broken-image mark when it cannot load. */
function Picture({ src, className, alt = '' }: { src: string; className: string; alt?: string }) {
  const [failed, setFailed] = useState('');
  if (failed === src) return null;
  return <img className={className} src={src} alt={alt} decoding="async" onError={() => setFailed(src)} />;
}

function Card({ record }: { record: OverlayRecord }) {
  const look = cardLook(record);
  const hasVisual = look.avatarUrl !== '' || look.giftUrl !== '';
  return (
    <div className="overlay-card" role="status" aria-live="polite">
      {hasVisual ? (
        <div className="overlay-visual" style={{ inlineSize: look.avatarSize, blockSize: look.avatarSize }}>
          {look.avatarUrl ? (
            <span className="overlay-avatar" style={{ borderColor: look.ringColor }}>
              <Picture className="overlay-avatar-img" src={look.avatarUrl} />
            </span>
          ) : null}
          {look.giftUrl ? (
            <Picture className={look.avatarUrl ? 'overlay-gift is-badge' : 'overlay-gift'} src={look.giftUrl} />
          ) : null}
        </div>
      ) : null}
      {look.showTitle ? (
        <strong className="overlay-title" dir="auto" style={look.nameStyle}>
          {look.title}
        </strong>
      ) : null}
      <p className="overlay-message" dir="auto" style={look.messageStyle}>
        {'text' in look.message ? (
          look.message.text
        ) : (
          <>
            {look.message.before}
            <bdi className="overlay-name" style={look.nameStyle}>
              {look.message.name}
            </bdi>
            {look.message.after}
          </>
        )}
      </p>
      {look.media ? (
        look.media.kind === 'video' ? (
          <video key={look.media.url} className="overlay-media" src={look.media.url} autoPlay muted playsInline />
        ) : (
          <img
            key={look.media.url}
            className={look.media.kind === 'gift' ? 'overlay-media is-gift' : 'overlay-media'}
            src={look.media.url}
            alt={look.title}
          />
        )
      ) : null}
    </div>
  );
}

/**
 * Reports a record once it reached the screen: the frame callback runs before the paint, the
 * task queued from it after. A hidden page paints nothing and so reports nothing.
 */
function usePaintedReport(id: string, onPainted: ((id: string) => void) | undefined) {
  useEffect(() => {
    if (!id || !onPainted) return;
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => onPainted(id), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [id, onPainted]);
}

/**
 * The local overlay: one card in a layer over the whole viewport that lets every pointer event
 * through. The same drawing serves the main window and the OBS browser source.
 */
export function OverlayLayer({
  record,
  onPainted,
}: {
  record: OverlayRecord | null | undefined;
  onPainted?: (id: string) => void;
}) {
  usePaintedReport(record && typeof record.id === 'string' ? record.id : '', onPainted);
  const { shown, leaving } = useShownRecord(record);
  if (!shown) return null;
  return (
    <div
      className="overlay-layer"
      data-position={overlayPlacement(shown.position)}
      data-state={leaving ? 'leaving' : 'shown'}
      data-testid="overlay-layer"
    >
      {/* A new record is a new card, so its entrance plays again. */}
      <Card key={typeof shown.id === 'string' ? shown.id : ''} record={shown} />
    </div>
  );
}
