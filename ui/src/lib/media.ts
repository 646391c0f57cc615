/** A media URL is drawn as a video when its path ends in one of these extensions. */
const videoPattern = /\.(mp4|webm|ogg)(\?.*)?$/i;

export function isVideoUrl(url: string): boolean {
  return videoPattern.test(url);
}

export type OverlayPlacement = 'top' | 'center' | 'bottom';

/** "top" and "bottom" pin the card to that edge; any other value centres it. */
export function overlayPlacement(position: unknown): OverlayPlacement {
  return position === 'top' || position === 'bottom' ? position : 'center';
}
