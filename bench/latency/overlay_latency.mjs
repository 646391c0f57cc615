// Event to screen on the OBS overlay page: the stand-in service's live simulator at 50 events a
// second, kavro-desktop (headless) capturing it with its demo rules, the overlay page open in
// chromium. The core times each overlay record from its sending (in the turn that handled the
// event, unless the record waited in the action queue) to the page's paint report; this prints
// the figures it kept, per view. Prints figures only.
//
// The account's rules are replaced first by short ones (any gift, a follow; each card shown for
// 1 s): the demo rules show each card for 3 to 5 s, which leaves only a handful of paints to
// count in a run.
//
//   KAVRO_DESKTOP_BIN=build-test/host/kavro-desktop \
//   KAVRO_DEVSERVICE_BIN=build-test/tools/devservice/kavro-devservice \
//   node bench/latency/overlay_latency.mjs [seconds]
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openSignedIn, repoRoot, startDesktop, startProcess } from '../../tests/e2e/browser.mjs';

const seconds = Number(process.argv[2] ?? 30);
const ar = {
  ...JSON.parse(readFileSync(join(repoRoot, 'locales/en.json'), 'utf8')),
  ...JSON.parse(readFileSync(join(repoRoot, 'locales/ar.json'), 'utf8')),
};

async function publishFastRules(origin) {
  const call = async (path, body, token) => {
    const response = await fetch(`${origin}${path}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${path}: ${response.status} ${await response.text()}`);
    return response.json();
  };
  const signedIn = await call('/api/auth/sign-in', { email: 'demo@kavro.local', password: 'kavro-demo' });
  const rule = (id, trigger, extra) => ({
    id, name: id, enabled: true, trigger, screen: 'screen-1', groupId: 'none', outputs: ['message'],
    messageText: '{user}', duration: 1, position: 'center', ...extra,
  });
  await call('/api/feature-config', {
    featureKey: 'actions.rules',
    value: {
      allEnabled: true,
      screens: [{ id: 'screen-1', number: 1, maxQueue: 10, online: true }],
      rules: [rule('bench-gift', 'minCoins', { minCoins: 1 }), rule('bench-follow', 'follow', {})],
    },
  }, signedIn.sessionToken);
}

const dataDir = mkdtempSync(join(tmpdir(), 'kavro-bench-latency-'));
const service = startProcess(process.env.KAVRO_DEVSERVICE_BIN, ['--port', '47900', '--live-interval', '20', '--quiet'], {
  ready: /listening on (\S+)/,
});
let desktop;
let browser;
try {
  const [, serviceOrigin] = await service.ready;
  await publishFastRules(serviceOrigin);
  const started = await startDesktop(process.env.KAVRO_DESKTOP_BIN, dataDir);
  desktop = started.process;
  browser = await launchBrowser();
  const page = await browser.context.newPage();
  await page.addInitScript(() => {
    window.__copied = [];
    navigator.clipboard.writeText = async (text) => {
      window.__copied.push(text);
    };
  });
  await openSignedIn(page, started);
  const overlay = await browser.context.newPage();
  await overlay.goto(`${started.origin}/?overlay=1`);

  await page.goto(`${started.origin}/#live-input`);
  await page.getByRole('button', { name: ar['live.startInput'] }).click({ timeout: 15000 });
  await page.waitForTimeout(seconds * 1000);

  await page.goto(`${started.origin}/#sync`);
  await page.getByRole('button', { name: ar['sync.copyDiagnostics'] }).click();
  await page.waitForFunction(() => window.__copied.length > 0);
  const bundle = JSON.parse(await page.evaluate(() => window.__copied.at(-1)));
  const figures = bundle.actionEngine.overlayLatency ?? {};
  console.log(`overlay records, event to paint, ${seconds} s at 50 events/s:`);
  for (const view of ['overlay', 'window']) {
    const f = figures[view];
    if (!f) console.log(`  ${view.padEnd(8)} no paints reported`);
    else console.log(`  ${view.padEnd(8)} count ${f.count}  p50 ${f.p50Ms} ms  p95 ${f.p95Ms} ms  max ${f.maxMs} ms`);
  }
} finally {
  await browser?.close();
  await desktop?.stop();
  await service.stop();
  rmSync(dataDir, { recursive: true, force: true });
}
