// Shared helpers of the UI tests: Debian's chromium through playwright-core (which downloads no
// browser of its own), started headless with a fresh profile.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = fileURLToPath(new URL('../../', import.meta.url));
export const artifactsDir = join(repoRoot, 'tests/e2e/artifacts');
// The test packages live with the UI's own node_modules.
const requireFromUi = createRequire(join(repoRoot, 'ui/package.json'));
const { chromium } = requireFromUi('playwright-core');

export const chromiumPath = process.env.KAVRO_CHROMIUM ?? '/usr/bin/chromium';

/** `args`: extra chromium switches (e.g. the autoplay policy OBS's browser runs with). */
export async function launchBrowser({ args = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'kavro-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1180, height: 780 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...args,
    ],
  });
  // A one-time link lets one tab in: it hands the tab the run's secret in the address fragment,
  // and the page keeps it in that tab's session storage. The suites open many pages after one
  // link, so this browser passes the last secret handed over to each new tab of the same origin
  // (through local storage, which only this test profile uses for it).
  await context.addInitScript(() => {
    const tabKey = 'kavro.session';
    const sharedKey = 'kavro.e2e.session';
    try {
      const handed = /^#session=([0-9A-Za-z]+)$/.exec(location.hash)?.[1];
      if (handed) localStorage.setItem(sharedKey, handed);
      const shared = localStorage.getItem(sharedKey);
      if (!handed && shared && !sessionStorage.getItem(tabKey)) sessionStorage.setItem(tabKey, shared);
    } catch {
      // A page without storage (about:blank, an opaque origin): nothing to pass on.
    }
  });
  // This first page stays open for the browser's lifetime so test pages may come and go.
  const keeper = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    keeper,
    /** Closes every page but the keeper. */
    async closePages() {
      for (const page of context.pages()) if (page !== keeper) await page.close();
    },
    async close() {
      await context.close().catch(() => undefined);
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function ensureArtifactsDir() {
  mkdirSync(artifactsDir, { recursive: true });
  return artifactsDir;
}

/**
 * Starts a program and resolves once a line of its output matches `ready`, with the match.
 * Rejects if it exits first or nothing matches within `timeoutMs`.
 */
export function startProcess(command, args, { env = {}, ready, timeoutMs = 20000 } = {}) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const matched = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${command} did not get ready:\n${output}`)), timeoutMs);
    const onData = (chunk) => {
      output += chunk;
      const match = ready ? output.match(ready) : [''];
      if (match) {
        clearTimeout(timer);
        resolve(match);
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${command} exited with ${code}:\n${output}`));
    });
  });
  return {
    child,
    ready: matched,
    output: () => output,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}

/** Why the tests against the real app cannot run here, or false when they can. */
export function appSkipReason(desktopBin, devserviceBin) {
  if ([desktopBin, devserviceBin].some((bin) => !bin || !existsSync(bin))) {
    return 'set KAVRO_DESKTOP_BIN and KAVRO_DEVSERVICE_BIN to built programs';
  }
  return existsSync(chromiumPath) ? false : `no chromium at ${chromiumPath}`;
}

/** The English table, and the Arabic one with the English fallback merged in (as the core does). */
export function loadDictionaries() {
  const read = (file) => forThisPlatform(JSON.parse(readFileSync(join(repoRoot, file), 'utf8')));
  const en = read('locales/en.json');
  const ar = { ...en, ...read('locales/ar.json') };
  return { en, ar };
}

/**
 * The dictionary as the app shows it on this machine: written for Windows, other builds name
 * their own platform and home-folder path examples (as core/i18n/platform_texts does).
 */
function forThisPlatform(table) {
  if (process.platform === 'win32') return table;
  const name = process.platform === 'darwin' ? 'macOS' : 'Linux';
  const home = process.platform === 'darwin' ? '/Users/you/' : '/home/you/';
  return Object.fromEntries(
    Object.entries(table).map(([key, text]) => [
      key,
      text.replaceAll('Windows', name).replace(/C:\\([^ ]*)/g, (_, path) => home + path.replaceAll('\\', '/')),
    ]),
  );
}

/** Starts kavro-desktop headless on `dataDir`; resolves once it printed its one-time session link. */
export async function startDesktop(desktopBin, dataDir) {
  const process_ = startProcess(desktopBin, [], {
    env: { KAVRO_HEADLESS: '1', KAVRO_DATA_DIR: dataDir },
    // The terminal speaks the interface's language: the addresses are found by their shape.
    ready: /((http:\/\/127\.0\.0\.1:\d+)\/session\?code=\S+)[\s\S]*?(http:\/\/127\.0\.0\.1:\d+\/\?overlay=1\S*)/,
  });
  const match = await process_.ready;
  // The overlay address carries the page's key: only that page is sent sound and speech.
  return { process: process_, sessionUrl: match[1], origin: match[2], overlayUrl: match[3] };
}

/** Opens the app through its session link and signs in with the stand-in's demo account. */
export async function openSignedIn(page, { sessionUrl, origin }) {
  await page.goto(sessionUrl);
  await page.waitForURL(`${origin}/**`);
  await signInThroughForm(page);
}

export async function signInThroughForm(page) {
  await page.locator('input[type=email]').fill(process.env.KAVRO_E2E_EMAIL ?? 'demo@kavro.local');
  await page.locator('input[type=password]').fill(process.env.KAVRO_E2E_PASSWORD ?? 'kavro-demo');
  await page.locator('form button[type=submit]:not([disabled])').click();
  await page.locator('.app-shell').waitFor({ timeout: 15000 });
}
