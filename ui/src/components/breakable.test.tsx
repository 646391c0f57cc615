import { describe, expect, test } from 'vitest';
import { breakPieces } from './breakable';

describe('breakPieces', () => {
  test.each([
    ['demo@kavro.local', ['demo', '@kavro', '.local']],
    ['http://127.0.0.1:47900/widget/alert?kind=gift&token=kwt_e2e...dtoken', [
      'http:', '/', '/', '127', '.0', '.0', '.1:', '47900/', 'widget/', 'alert', '?kind=', 'gift', '&token=', 'kwt', '_e2e', '...dtoken',
    ]],
    ['live:read,user:info', ['live:', 'read,', 'user:', 'info']],
    ['@layla.live', ['@layla', '.live']],
    ['plain', ['plain']],
    ['', []],
  ])('%s', (text, pieces) => {
    expect(breakPieces(text)).toEqual(pieces);
    expect(breakPieces(text).join('')).toBe(text);
  });
});
