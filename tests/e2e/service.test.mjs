// The cloud service features end to end: kavro-desktop (headless) signed in through the UI to the
// stand-in service, its sync loop, cloud capture and live input, and the demo rules reacting to
// simulated gifts. Screenshots of the four service pages in both languages go to artifacts/.
//
//   KAVRO_DESKTOP_BIN=build/host/kavro-desktop \
//   KAVRO_DEVSERVICE_BIN=build/tools/devservice/kavro-devservice \
//   node --test tests/e2e/service.test.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  appSkipReason,
  ensureArtifactsDir,
  launchBrowser,
  loadDictionaries,
  signInThroughForm,
  startDesktop,
  startProcess,
} from './browser.mjs';

const desktopBin = process.env.KAVRO_DESKTOP_BIN;
const devserviceBin = process.env.KAVRO_DEVSERVICE_BIN;
const skip = appSkipReason(desktopBin, devserviceBin);

const { en, ar } = loadDictionaries();

// The development build's default service origin: the app finds the stand-in there by itself.
const serviceOrigin = 'http://127.0.0.1:47900';

async function admin(method, path, body) {
  const response = await fetch(serviceOrigin + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(response.ok, `${method} ${path}: ${response.status}`);
  return response.json();
}

async function eventually(check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`not reached in ${timeoutMs} ms: ${check}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

describe('service features against the stand-in service', { skip }, () => {
  let dataDir;
  let browser;
  let service;
  let desktop;
  let origin;
  let page;

  before(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'kavro-e2e-service-'));
    // Manual stepping: the test decides when viewers do something.
    service = startProcess(devserviceBin, ['--port', '47900', '--manual-live', '--quiet'], {
      ready: /listening on (\S+)/,
    });
    await service.ready;
    const started = await startDesktop(desktopBin, dataDir);
    desktop = started.process;
    origin = started.origin;
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await page.goto(started.sessionUrl);
    await page.waitForURL(`${origin}/**`);
  });

  after(async () => {
    await browser?.close();
    await desktop?.stop();
    await service?.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  test('sign in through the UI, sync goes online, live input shows simulated events', async () => {
    await signInThroughForm(page);
    await page.locator('[data-testid=sync-pill].sync-online').waitFor({ timeout: 15000 });

    // The sign-in brings the widget token and the account's TikTok handle, so the capture starts
    // by itself; the next simulator step connects it.
    const capture = await eventually(async () => (await admin('GET', '/__admin/state')).capture);
    assert.equal(capture.username, 'kavro.demo');
    await admin('POST', '/__admin/live/step');
    assert.equal((await admin('GET', '/__admin/state')).capture.status, 'connected');

    await page.goto(`${origin}/#live-input`);
    await page.getByRole('button', { name: ar['live.startInput'] }).click();
    await page.getByRole('button', { name: ar['live.stopInput'] }).waitFor({ timeout: 10000 });
    await admin('POST', '/__admin/live/step?count=4');
    const rows = page.locator('.event-list .event-row');
    await page.waitForFunction(() => document.querySelectorAll('.event-list .event-row').length >= 3, null, {
      timeout: 15000,
    });
    const labels = new Set(
      ['gift', 'like', 'comment', 'follow', 'join', 'superfan'].map((kind) => ar[`event.${kind}`]),
    );
    for (const badge of await rows.locator('.badge').allInnerTexts()) {
      assert.ok(labels.has(badge.trim()), `unexpected kind label ${badge}`);
    }
    // The engine saw them too: the service received no error from the poller.
    assert.doesNotMatch(await page.locator('.status-line').first().innerText(), /error|failed/i);
  });

  test('screenshots of the service pages in Arabic and English', async () => {
    await admin('POST', '/__admin/live/step?count=3');
    const out = ensureArtifactsDir();
    // The page scrolls inside the frame, so a tall window shows each page whole.
    await page.setViewportSize({ width: 1180, height: 1900 });
    for (const locale of ['ar', 'en']) {
      const words = locale === 'ar' ? ar : en;
      for (const id of ['account', 'live-input', 'live-capture', 'live-test']) {
        await page.goto(`${origin}/#${id}`);
        await page.locator('.app-shell').waitFor();
        await page.locator('main .panel').first().waitFor();
        await page.waitForTimeout(300);
        await page.screenshot({ path: join(out, `service-${id}-${locale}.png`) });
      }
      if (locale === 'ar') {
        await page.getByRole('button', { name: words['topbar.language'], exact: true }).click();
        await page.getByRole('button', { name: en['runtime.syncNow'] }).first().waitFor();
      }
    }
    await page.setViewportSize({ width: 1180, height: 780 });
  });

  test("a simulated gift shows the demo rule's overlay in the window and on the overlay page", async () => {
    const overlayPage = await browser.context.newPage();
    await overlayPage.goto(`${origin}/?overlay=1`);
    await page.goto(`${origin}/#live-test`);
    // "Send gift" pushes a Rose into the service's live data; the poller brings it back as a
    // gift event, and the demo rule "Rose thank-you" shows its message.
    await page.getByRole('button', { name: /Send gift|إرسال هدية/ }).click();
    const windowOverlay = page.locator('[data-testid=overlay-layer]');
    await windowOverlay.filter({ hasText: 'Rose' }).waitFor({ timeout: 20000 });
    await overlayPage.locator('[data-testid=overlay-layer]').filter({ hasText: 'Rose' }).waitFor({ timeout: 10000 });
    await page.screenshot({ path: join(ensureArtifactsDir(), 'service-gift-overlay.png') });
    await overlayPage.close();
  });
});
