import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { generateGoldenTypes } from './golden-types.mjs';

const shell = { screen: 'app' };
const view = (page, s = shell) => ({ type: 'view', rev: 1, shell: s, page });
const frameViews = {
  'sign-in': view({ id: 'overview', kind: 'overview' }, { screen: 'signIn' }),
  empty: view({ id: 'goals', kind: 'empty' }),
  fallback: view({ id: 'x', kind: 'fallback' }),
};

describe('golden view types', () => {
  let root;
  let viewsDir;
  let srcDir;
  const writeView = (kind, content) =>
    writeFileSync(join(viewsDir, `${kind}.json`), typeof content === 'string' ? content : JSON.stringify(content));
  const generate = () => generateGoldenTypes({ viewsDir, srcDir });

  beforeEach(() => {
    root = mkdtempSync(join(tmpdir(), 'golden-'));
    viewsDir = join(root, 'views');
    srcDir = join(root, 'src');
    mkdirSync(viewsDir);
    mkdirSync(join(srcDir, 'features', 'live-input'), { recursive: true });
    writeFileSync(join(srcDir, 'features', 'live-input', 'model.ts'), 'export interface LiveInputPageModel { id: string }\n');
    for (const [kind, content] of Object.entries(frameViews)) writeView(kind, content);
    writeView('live-input', view({ id: 'live-input', kind: 'live-input' }));
  });
  afterEach(() => rmSync(root, { recursive: true, force: true }));

  it('types each file as a view of its kind, the sign-in screen with its own shell', () => {
    const text = generate();
    expect(text).toContain("import type { LiveInputPageModel } from '../features/live-input/model';");
    expect(text).toContain('export const liveInput: GoldenView<LiveInputPageModel> = {');
    expect(text).toContain('export const signIn: GoldenView<OverviewPageModel, SignInShellModel> = {');
    expect(text).toContain('export const fallback: GoldenView<FallbackPageModel> = {');
  });

  it.each([
    ['a kind without a model type', () => writeView('goals-board', view({ id: 'goals-board', kind: 'goals-board' })), /"goals-board" has no model type: add `export interface GoalsBoardPageModel` to ui\/src\/features\/goals-board\/model.ts/],
    ['a page of another kind', () => writeView('live-input', view({ id: 'live-input', kind: 'empty' })), /kind "live-input" holds a page of kind "empty"/],
    ['a sign-in view of the app screen', () => writeView('sign-in', view({ id: 'overview', kind: 'empty' })), /shell.screen "signIn"/],
    ['a file that is not JSON', () => writeView('obs', '{"type": "view",'), /obs.json: not JSON/],
    ['a message that is not a view', () => writeView('obs', { type: 'hello' }), /obs.json: not a view message/],
    ['a file name that is no kind', () => writeView('Live Input', view({ id: 'x', kind: 'Live Input' })), /lower-case kebab-case/],
    ['a feature without a golden view', () => rmSync(join(viewsDir, 'live-input.json')), /no golden view for page kind\(s\) live-input/],
  ])('refuses %s', (_, change, message) => {
    change();
    expect(generate).toThrow(message);
  });
});
