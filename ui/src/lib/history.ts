/**
 * Whether the address fragment should be rewritten to the core's `location`. Only a location that
 * changed since the previous view and differs from the window's fragment is applied: a view built
 * before the core heard of a newer fragment change must not undo that change.
 */
export function shouldReplaceLocation(wanted: string, currentHash: string, previous: string | null): boolean {
  if (!wanted) return false;
  return wanted !== currentHash && wanted !== previous;
}
