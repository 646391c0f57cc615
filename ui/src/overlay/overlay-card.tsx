import { useEffect } from 'react';
import type { OverlayRecord } from '../lib/protocol';
import { isVideoUrl, overlayPlacement } from '../lib/media';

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
  if (!record) return null;
  const title = typeof record.title === 'string' ? record.title : '';
  const message = typeof record.message === 'string' ? record.message : '';
  const mediaUrl = record.type === 'media' && typeof record.mediaUrl === 'string' ? record.mediaUrl : '';
  return (
    <div className="overlay-layer" data-position={overlayPlacement(record.position)} data-testid="overlay-layer">
      <div className="overlay-card" role="status" aria-live="polite">
        <strong className="overlay-title" dir="auto">{title}</strong>
        <p className="overlay-message" dir="auto">{message}</p>
        {mediaUrl ? (
          isVideoUrl(mediaUrl) ? (
            <video key={mediaUrl} className="overlay-media" src={mediaUrl} autoPlay muted playsInline />
          ) : (
            <img key={mediaUrl} className="overlay-media" src={mediaUrl} alt={title} />
          )
        ) : null}
      </div>
    </div>
  );
}
