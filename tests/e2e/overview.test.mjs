// The overview, readiness pages and the bell end to end: kavro-desktop (headless) signed in to the
// stand-in service, with the fake OBS server to connect to.
//
//   KAVRO_DESKTOP_BIN=build/host/kavro-desktop \
//   KAVRO_DEVSERVICE_BIN=build/tools/devservice/kavro-devservice \
//   KAVRO_FAKE_OBS_BIN=build/tests/fakes/fake-obs \
//   node --test tests/e2e/overview.test.mjs
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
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
const fakeObsBin = process.env.KAVRO_FAKE_OBS_BIN;
const skip =
  appSkipReason(desktopBin, devserviceBin) ||
  (!fakeObsBin || !existsSync(fakeObsBin) ? 'set KAVRO_FAKE_OBS_BIN to the built fake-obs' : false);

const { en, ar } = loadDictionaries();
const fill = (text, values) => text.replace(/\{(\w+)\}/g, (m, name) => (name in values ? String(values[name]) : m));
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

/** How many checklist tiles are done, read from the page. */
const doneTiles = (page) => page.locator('.setup-tile.is-done').count();

describe('overview and readiness against the stand-in service', { skip }, () => {
  let dataDir;
  let browser;
  let service;
  let obs;
  let desktop;
  let origin;
  let page;

  before(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'kavro-e2e-overview-'));
    obs = startProcess(fakeObsBin, ['--port', '4455', '--scene', 'Live Scene'], { ready: /listening on ws:/ });
    service = startProcess(devserviceBin, ['--port', '47900', '--manual-live', '--quiet'], {
      ready: /listening on (\S+)/,
    });
    await Promise.all([obs.ready, service.ready]);
    const started = await startDesktop(desktopBin, dataDir);
    desktop = started.process;
    origin = started.origin;
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1180, height: 1500 });
    await page.goto(started.sessionUrl);
    await page.waitForURL(`${origin}/**`);
  });

  after(async () => {
    await browser?.close();
    await desktop?.stop();
    await service?.stop();
    await obs?.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  test('the landing page tells the truth as the PC gets ready', async () => {
    // Keep the first sync away, so the page is seen before it.
    await admin('POST', '/__admin/faults', { path: '/api/desktop/sync', status: 503, body: '{"ok":false,"error":"Down."}' });
    await signInThroughForm(page);
    await page.locator('.overview').waitFor();
    const heading = page.locator('.setup-count');
    const before = await doneTiles(page);
    assert.ok(before <= 3, `only a few items are ready before any sync, not ${before}`);
    assert.equal(await heading.innerText(), fill(ar['setup.readyCount'], { done: before, total: 9 }));
    assert.equal(await page.locator('.overview-next').innerText(), ar['message.nextSync']);
    await page.locator('[data-setup=account].is-done').waitFor();
    await page.locator('[data-setup=sync].is-pending').waitFor();

    await admin('DELETE', '/__admin/faults');
    await page.locator('.overview-hero').getByRole('button', { name: ar['runtime.syncNow'] }).click();
    await page.locator('[data-setup=sync].is-done').waitFor({ timeout: 15000 });
    await page.locator('[data-setup=rules].is-done').waitFor();
    assert.equal(await page.locator('.overview-next').innerText(), ar['message.nextLive']);

    // Live input from the hero; the service still reports the runtime as it last heard.
    await page.locator('.overview-hero').getByRole('button', { name: ar['live.startInput'] }).click();
    await page.locator('.overview-hero').getByRole('button', { name: ar['live.stopInput'] }).waitFor();
    await page.locator('[data-setup=live].is-done').waitFor({ timeout: 15000 });

    // OBS through its tile, then an asset.
    await page.locator('[data-setup=obs]').click();
    await page.waitForURL(/#obs$/);
    await page.getByRole('button', { name: ar['obs.connect'] }).click();
    await page.locator('.obs-scenes').getByRole('button', { name: 'Live Scene' }).waitFor({ timeout: 10000 });
    await page.goto(`${origin}/#assets`);
    await page.getByLabel(ar['assets.name']).fill('Roar');
    await page.getByLabel(ar['assets.url']).fill('https://example.com/roar.mp3');
    await page.getByRole('button', { name: ar['assets.add'] }).click();
    await page.locator('main').getByText('Roar').first().waitFor();

    await page.goto(`${origin}/#overview`);
    for (const id of ['account', 'sync', 'rules', 'live', 'obs', 'assets', 'tts']) {
      await page.locator(`[data-setup=${id}].is-done`).waitFor({ timeout: 10000 });
    }
    const after = await doneTiles(page);
    assert.ok(after >= 7, `at least 7 of 9 ready, not ${after}`);

    // Starting live input sets the runtime running; "ready" on the service asks for "running".
    const setStatus = async (status, next) => {
      await page.goto(`${origin}/#account`);
      await page.getByRole('button', { name: ar[`runtime.${status}`], exact: true }).click();
      await page.getByRole('button', { name: ar['runtime.syncNow'] }).last().click();
      await page.goto(`${origin}/#overview`);
      await page.locator('.overview-next', { hasText: ar[next] }).waitFor({ timeout: 20000 });
    };
    await setStatus('ready', 'message.nextRunning');
    await setStatus('running', 'message.nextReady');
  });

  test('the bell: count, popover, upload now, and every way to close it', async () => {
    // Uploads fail for a while, so records wait.
    await admin('POST', '/__admin/faults', { path: '/api/desktop/logs', status: 503, body: { ok: false, error: 'Busy.' } });
    await page.goto(`${origin}/#overview`);
    const hero = page.locator('.overview-hero');
    await hero.getByRole('button', { name: ar['live.stopInput'] }).click();
    await hero.getByRole('button', { name: ar['live.startInput'] }).click();
    await hero.getByRole('button', { name: ar['runtime.syncNow'] }).click();
    const bell = page.locator('.notifications .bell');
    const popover = page.locator('.notifications .popover');
    const upload = popover.getByRole('button', { name: ar['notifications.uploadNow'] });
    await bell.click();
    await upload.and(page.locator(':enabled')).waitFor({ timeout: 20000 });
    const count = page.locator('.bell-count');
    const before = Number(await count.innerText());
    assert.ok(before > 0);
    // The badge is a count message (its plural form chosen by the number): it names the same count.
    await popover.locator('.pill.tone-warning', { hasText: String(before) }).waitFor();
    await page.screenshot({ path: join(ensureArtifactsDir(), 'overview-popover-pending-ar.png') });

    await admin('DELETE', '/__admin/faults');
    await upload.click();
    await page.waitForFunction(
      (was) => Number(document.querySelector('.bell-count')?.textContent ?? 0) < was,
      before,
      { timeout: 15000 },
    );
    await upload.and(page.locator('[disabled]')).waitFor({ timeout: 15000 });

    await page.keyboard.press('Escape');
    await popover.waitFor({ state: 'detached' });
    await bell.click();
    await popover.waitFor();
    await page.mouse.click(5, 1450);
    await popover.waitFor({ state: 'detached' });
    await bell.click();
    await popover.getByRole('link', { name: ar['notifications.viewDiagnostics'] }).click();
    await page.waitForURL(/#sync$/);
    await popover.waitFor({ state: 'detached' });
  });

  test('cleared service records show the defaults', async () => {
    await admin('POST', '/__admin/records', { records: ['capabilities', 'tiktok', 'setup', 'summary'] });
    await page.goto(`${origin}/#core`);
    await page.getByRole('button', { name: ar['runtime.syncNow'] }).first().click();
    // The service's own list has more chips; without one the four defaults stay.
    await page.waitForFunction(() => document.querySelectorAll('.chip').length === 4, null, { timeout: 15000 });
    await page.locator('.chip', { hasText: ar['core.runtimeHeartbeat'] }).waitFor();
    await page.goto(`${origin}/#tiktok-readiness`);
    await page.getByTestId('page-scroll').getByText(ar['tiktok.notConnected']).waitFor();
    assert.equal(await page.locator('.tiktok-feature', { hasText: ar['tiktok.state.unknown'] }).count(), 4);
    await page.goto(`${origin}/#creator-setup`);
    await page.getByText(ar['creatorSetup.waiting']).waitFor();

    await admin('DELETE', '/__admin/records');
    await page.getByRole('button', { name: ar['runtime.syncNow'] }).first().click();
    await page.getByText(ar['creatorSetup.subtitle']).waitFor({ timeout: 15000 });
  });

  test('screenshots of each page in Arabic and English', async () => {
    // A live with viewers, supporters and activity for the figures.
    await admin('POST', '/__admin/live/step?count=25');
    const out = ensureArtifactsDir();
    for (const locale of ['ar', 'en']) {
      const words = locale === 'ar' ? ar : en;
      await page.goto(`${origin}/#overview`);
      await page.getByRole('button', { name: words['runtime.syncNow'] }).first().click();
      await page.locator('.top-supporter').waitFor({ timeout: 15000 });
      for (const id of ['overview', 'core', 'creator-setup', 'tiktok-readiness', 'web-dashboard']) {
        await page.goto(`${origin}/#${id}`);
        await page.locator('main .panel').first().waitFor();
        await page.waitForTimeout(300);
        await page.screenshot({ path: join(out, `overview-${id}-${locale}.png`) });
      }
      await page.goto(`${origin}/#overview`);
      await page.locator('.notifications .bell').click();
      await page.locator('.notifications .popover').waitFor();
      await page.screenshot({ path: join(out, `overview-popover-open-${locale}.png`) });
      await page.keyboard.press('Escape');
      if (locale === 'ar') {
        await page.getByRole('button', { name: words['topbar.language'], exact: true }).click();
        await page.getByRole('button', { name: en['runtime.syncNow'] }).first().waitFor();
      }
    }
  });
});
