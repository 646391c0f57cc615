// Shared helpers of the UI tests: Debian's chromium through playwright-core (which downloads no
// browser of its own), started headless with a fresh profile.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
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

export async function launchBrowser() {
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
    ],
  });
  // Chromium ends the browsing session, and with it the session cookies, when its last window
  // closes; this first page stays open for the browser's lifetime so test pages may come and go.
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
