import { readdirSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { pageKinds } from './page-panel';

// Kinds the frame draws itself, without a page component of their own.
const frameKinds = new Set(['sign-in', 'fallback']);

describe('page panel', () => {
  it('draws every page kind the core sends', () => {
    const golden = readdirSync(new URL('../../../tests/golden/views', import.meta.url))
      .filter((name) => name.endsWith('.json'))
      .map((name) => name.slice(0, -'.json'.length))
      .filter((kind) => !frameKinds.has(kind))
      .sort();
    expect(pageKinds()).toEqual(golden);
  });
});
