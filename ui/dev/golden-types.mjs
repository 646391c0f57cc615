#!/usr/bin/env node
// Writes src/golden/generated.ts from the golden view files the core's tests write
// (tests/golden/views/<kind>.json): each file becomes an object literal typed as a `view` message
// with the page narrowed to its kind's model type, so `tsc --noEmit` fails whenever the core's
// output and the renderer's types drift apart. Run by scripts/build-ui before tsc.
//
//   node dev/golden-types.mjs [--views <dir>] [--out <file>]
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));

// Kinds drawn by the frame itself; every other kind is a feature with src/features/<kind>/model.ts.
const frameKinds = {
  // Signed out, the core still builds the overview (its next step asks to sign in).
  'sign-in': { type: 'OverviewPageModel', from: '../features/overview/model', shell: 'SignInShellModel' },
  empty: { type: 'EmptyPageModel', from: '../lib/page' },
  fallback: { type: 'FallbackPageModel', from: '../lib/page' },
};

const pascal = (kind) => kind.replace(/(^|-)([a-z0-9])/g, (_, __, c) => c.toUpperCase());
const camel = (kind) => kind.replace(/-([a-z0-9])/g, (_, c) => c.toUpperCase());

/** Where the model type of a kind lives, or an error that says what is missing. */
function modelOf(kind, srcDir) {
  if (Object.hasOwn(frameKinds, kind)) return frameKinds[kind];
  if (!/^[a-z][a-z0-9]*(-[a-z0-9]+)*$/.test(kind)) {
    throw new Error(`${kind}.json: a page kind is a lower-case kebab-case name`);
  }
  const type = `${pascal(kind)}PageModel`;
  const file = join(srcDir, 'features', kind, 'model.ts');
  const source = existsSync(file) ? readFileSync(file, 'utf8') : '';
  if (!new RegExp(`export (interface|type) ${type}\\b`).test(source)) {
    throw new Error(
      `${kind}.json: page kind "${kind}" has no model type: add \`export interface ${type}\` to ` +
        `ui/src/features/${kind}/model.ts (and the page to the shell's table)`,
    );
  }
  return { type, from: `../features/${kind}/model` };
}

/** Reads one golden file and checks the envelope the types cannot: its name matches its page. */
function readView(dir, file) {
  const kind = basename(file, '.json');
  let view;
  try {
    view = JSON.parse(readFileSync(join(dir, file), 'utf8'));
  } catch (error) {
    throw new Error(`${file}: not JSON: ${error.message}`);
  }
  if (typeof view !== 'object' || view === null || Array.isArray(view) || view.type !== 'view') {
    throw new Error(`${file}: not a view message ({"type":"view","rev":…,"shell":…,"page":…})`);
  }
  const pageKind = view.page?.kind;
  if (kind === 'sign-in' ? view.shell?.screen !== 'signIn' : pageKind !== kind) {
    throw new Error(
      kind === 'sign-in'
        ? `${file}: the sign-in view has shell.screen "signIn", not ${JSON.stringify(view.shell?.screen)}`
        : `${file}: the file of kind "${kind}" holds a page of kind ${JSON.stringify(pageKind)}`,
    );
  }
  return { kind, view };
}

/**
 * The text of generated.ts for the golden files in `viewsDir`; throws on the first problem. With
 * `mockView(golden)`, the browser-preview mock's view of the same page is typed the same way, so
 * the mock's own shell cannot drift from the types either.
 */
export function generateGoldenTypes({ viewsDir, srcDir, mockView }) {
  if (!existsSync(viewsDir)) throw new Error(`no golden views at ${viewsDir}`);
  const files = readdirSync(viewsDir).filter((name) => name.endsWith('.json')).sort();
  if (files.length === 0) throw new Error(`no golden views in ${viewsDir}`);
  const views = files.map((file) => readView(viewsDir, file));
  const written = new Set(views.map(({ kind }) => kind));
  const featuresDir = join(srcDir, 'features');
  const features = existsSync(featuresDir) ? readdirSync(featuresDir).filter((name) => existsSync(join(featuresDir, name, 'model.ts'))) : [];
  const missing = [...Object.keys(frameKinds), ...features].filter((kind) => !written.has(kind)).sort();
  if (missing.length > 0) {
    throw new Error(`no golden view for page kind(s) ${missing.join(', ')}: expected ${missing.map((k) => `${k}.json`).join(', ')} in ${viewsDir}`);
  }
  const imports = new Map([['./golden-view', new Set(['GoldenView'])]]);
  const body = [];
  for (const { kind, view } of views) {
    const model = modelOf(kind, srcDir);
    if (!imports.has(model.from)) imports.set(model.from, new Set());
    imports.get(model.from).add(model.type);
    if (model.shell) imports.get('./golden-view').add(model.shell);
    const type = model.shell ? `GoldenView<${model.type}, ${model.shell}>` : `GoldenView<${model.type}>`;
    body.push(`// tests/golden/views/${kind}.json\nexport const ${camel(kind)}: ${type} = ${JSON.stringify(view, null, 2)};\n`);
    // The empty page is drawn only when a page's feature is absent; the mock has every feature.
    if (mockView && kind !== 'empty') {
      body.push(`// The mock core's view of the same page\nexport const ${camel(`mock-${kind}`)}: ${type} = ${JSON.stringify(mockView(view), null, 2)};\n`);
    }
  }
  const head = [...imports].map(([from, names]) => `import type { ${[...names].sort().join(', ')} } from '${from}';`);
  return [
    '// Written by dev/golden-types.mjs from tests/golden/views; not kept in git. Do not edit.',
    ...head,
    '',
    ...body,
  ].join('\n');
}

// The mock's state for a page as the golden views show it: English, the popover closed.
const mockState = { locale: 'en', location: '', email: '', password: '', passwordGeneration: 0, captureUsername: '', errorNotice: '', notificationsOpen: false, rev: 0 };

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const option = (name, fallback) => {
    const i = args.indexOf(name);
    return i >= 0 && args[i + 1] ? resolve(args[i + 1]) : fallback;
  };
  const viewsDir = option('--views', resolve(here, '../../tests/golden/views'));
  const out = option('--out', resolve(here, '../src/golden/generated.ts'));
  try {
    const { buildView, loadGoldenViews, loadLocales } = await import('./mock-views.mjs');
    const locales = loadLocales(resolve(here, '../../locales'));
    const goldens = loadGoldenViews(viewsDir);
    const mockView = (golden) =>
      buildView({ ...mockState, signedIn: golden.shell.screen === 'app', page: golden.shell.page }, goldens, locales);
    writeFileSync(out, generateGoldenTypes({ viewsDir, srcDir: resolve(here, '../src'), mockView }));
    console.log(`golden-types: ${out}`);
  } catch (error) {
    console.error(`golden-types: ${error.message}`);
    process.exit(1);
  }
}
