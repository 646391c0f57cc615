import { Fragment } from 'react';

// Where a long address, handle or scope may wrap: before the dot, "@", "?", "&" and "#" that start
// its next part, after the "/", ":", "=" and "-" that end one. Never inside a word.
const breakBefore = new Set(['.', '@', '?', '&', '#', '_']);
const breakAfter = new Set(['/', ':', '=', '-', ',']);

/** The text split into the pieces between its break points. */
export function breakPieces(text: string): string[] {
  const pieces: string[] = [];
  let current = '';
  for (const char of text) {
    if (breakBefore.has(char) && current !== '' && !breakBefore.has(current.at(-1) ?? '')) {
      pieces.push(current);
      current = '';
    }
    current += char;
    if (breakAfter.has(char)) {
      pieces.push(current);
      current = '';
    }
  }
  if (current !== '') pieces.push(current);
  return pieces;
}

/**
 * Text that wraps only at sensible points of an address or handle (e-mail addresses, URLs,
 * scopes), never mid-word; a piece that still does not fit is left to the box's ellipsis.
 */
export function Breakable({ text }: { text: string }) {
  const pieces = breakPieces(text);
  if (pieces.length < 2) return <>{text}</>;
  return (
    <>
      {pieces.map((piece, index) => (
        <Fragment key={index}>
          {index > 0 ? <wbr /> : null}
          {piece}
        </Fragment>
      ))}
    </>
  );
}
