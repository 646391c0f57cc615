import type { OverlayRecord } from '../lib/protocol';
import { isVideoUrl, overlayPlacement } from '../lib/media';

/**
 * The local overlay: one card in a layer over the whole viewport that lets every pointer event
 * through. The same drawing serves the main window and the OBS browser source.
 */
export function OverlayLayer({ record }: { record: OverlayRecord | null | undefined }) {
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
