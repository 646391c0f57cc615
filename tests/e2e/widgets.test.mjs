// Widget links and the overlay mirror pages end to end: kavro-desktop (headless) signed in to the
// stand-in service, first without overlay settings or a widget token (defaults, everything
// locked), then with them (links with the token, real widget pages in the preview frames, copy
// and preview). Screenshots of the six pages and the hub's widget links in both languages go to
// artifacts/.
//
//   KAVRO_DESKTOP_BIN=build/host/kavro-desktop \
//   KAVRO_DEVSERVICE_BIN=build/tools/devservice/kavro-devservice \
//   node --test tests/e2e/widgets.test.mjs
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
  openSignedIn,
  startDesktop,
  startProcess,
} from './browser.mjs';

const desktopBin = process.env.KAVRO_DESKTOP_BIN;
const devserviceBin = process.env.KAVRO_DEVSERVICE_BIN;
const skip = appSkipReason(desktopBin, devserviceBin);

const { en, ar } = loadDictionaries();
const serviceOrigin = 'http://127.0.0.1:47900';
const widgetToken = 'kwt_e2e_widgets_token';
const encodedToken = encodeURIComponent(widgetToken);
const pages = ['overlays', 'alerts-gifts', 'alerts-likes', 'alerts-followers', 'goals', 'effects'];

async function admin(method, path, body) {
  const response = await fetch(serviceOrigin + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(response.ok, `${method} ${path}: ${response.status}`);
  return response.json();
}

describe('widget links and overlay pages against the stand-in service', { skip }, () => {
  let dataDir;
  let browser;
  let service;
  let desktop;
  let origin;
  let page;

  const copied = () => page.evaluate(() => window.__copied.at(-1));
  async function show(id) {
    await page.goto(`${origin}/#${id}`);
    await page.locator('main .panel').first().waitFor();
  }
  async function syncNow() {
    await page.getByRole('button', { name: ar['runtime.syncNow'] }).first().click();
    await page.waitForTimeout(1500);
  }

  before(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'kavro-e2e-widgets-'));
    service = startProcess(
      devserviceBin,
      ['--port', '47900', '--manual-live', '--quiet', '--widget-token', widgetToken],
      { ready: /listening on (\S+)/ },
    );
    await service.ready;
    // A creator who has set nothing up yet: no overlay settings, no widget token.
    await admin('POST', '/__admin/widget-records', { sent: false });
    const started = await startDesktop(desktopBin, dataDir);
    desktop = started.process;
    origin = started.origin;
    browser = await launchBrowser();
    page = await browser.context.newPage();
    // The clipboard of a headless browser is not readable: keep what the page copies.
    await page.addInitScript(() => {
      window.__copied = [];
      navigator.clipboard.writeText = async (text) => {
        window.__copied.push(text);
      };
    });
    await openSignedIn(page, started);
  });

  after(async () => {
    await browser?.close();
    await desktop?.stop();
    await service?.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  test('without a widget token every page shows its defaults and the locked state', async () => {
    await show('goals');
    await page.locator('[data-card=diamonds]').waitFor();
    const counters = await page.locator('.figure-value').allInnerTexts();
    assert.deepEqual(counters.slice(0, 3), ['4', '33%', 'none']);
    assert.equal(await page.locator('.mirror-frame-locked').count(), 4);
    for (const button of await page.getByRole('button', { name: ar['rankings.copyLink'] }).all()) {
      assert.equal(await button.isDisabled(), true);
    }

    await show('overlays');
    await page.locator('[data-widget=highest-gift]').waitFor();
    await page.getByText(ar['token.required']).first().waitFor();
    assert.equal(await page.locator('[data-frame] .mirror-frame-locked').count(), 4);
    for (const frame of await page.locator('[data-frame]').all()) {
      assert.equal(await frame.getByRole('button', { name: ar['overlays.preview'] }).isDisabled(), true);
    }
    // The cards below still preview.
    assert.equal(await page.locator('[data-widget=alert-gift]').getByRole('button', { name: ar['overlays.preview'] }).isDisabled(), false);

    await show('alerts-gifts');
    await page.getByText('Thank you so much').waitFor();
    assert.equal(await page.locator('[data-alert]').count(), 3);
    assert.equal(await page.locator('.mirror-pill[data-enabled=true]').count(), 3);

    await show('web-dashboard');
    await page.locator('li[data-widget-row=challenge]').waitFor();
    assert.equal(await page.locator('[data-widget-row]').count(), 18);
    for (const button of await page.locator('li[data-widget-row]').getByRole('button', { name: ar['widgetLinks.locked'] }).all()) {
      assert.equal(await button.isDisabled(), true);
    }
    await page.locator('[data-widget-row=local]').getByRole('button', { name: ar['widgetLinks.copy'] }).click();
    // The local overlay page's link carries its key: only that page gets sound.
    assert.match(await copied(), /^http:\/\/127\.0\.0\.1:\d+\/\?overlay=1&key=[0-9a-f]+$/);
  });

  test('after a sync the links carry the token and the frames show the real widgets', async () => {
    await admin('POST', '/__admin/widget-records', { sent: true });
    await syncNow();
    await show('alerts-gifts');
    const link = `${serviceOrigin}/widget/alert?kind=gift&token=${encodedToken}`;
    await page.locator(`iframe.mirror-frame[src="${link}"]`).waitFor({ timeout: 15000 });
    // The synced gift alert: its own message over the default texts.
    await page.getByText('Thank you for the gift!').waitFor();
    await page.locator('.mirror-pill[data-enabled=false]').first().waitFor();
    const frame = page.frameLocator('iframe.mirror-frame').first();
    await frame.locator('[data-kind=alert]').waitFor({ timeout: 15000 });

    await page.getByRole('button', { name: ar['alerts.copyLink'] }).first().click();
    await page.waitForFunction((expected) => window.__copied.at(-1) === expected, link);
    assert.equal(await copied(), link);

    // Opening the like page selects the like alert, whatever was selected before.
    await page.locator('[data-alert=follow]').getByRole('button', { name: ar['alerts.preview'] }).click();
    await page.locator('[data-alert=follow][data-selected=true]').waitFor();
    await show('alerts-likes');
    await page.locator('[data-alert=like][data-selected=true]').waitFor();

    await show('goals');
    await page.locator(`iframe.mirror-frame[src="${serviceOrigin}/widget/follow-goal?token=${encodedToken}&target=150"]`).waitFor();
    await page.locator('[data-card=follow]').getByRole('button', { name: ar['rankings.copyLink'] }).click();
    await page.waitForFunction(() => window.__copied.at(-1)?.includes('follow-goal'));
    assert.equal(await copied(), `${serviceOrigin}/widget/follow-goal?token=${encodedToken}&target=150`);

    await show('web-dashboard');
    const row = page.locator('li[data-widget-row=effects]');
    // The service's "effects" group is listed with the studio widgets.
    await page.locator('#widget-group-studio').waitFor();
    await row.getByRole('button', { name: ar['widgetLinks.copy'] }).click();
    await page.waitForFunction(() => window.__copied.at(-1)?.includes('/widget/effects'));
    assert.equal(await copied(), `${serviceOrigin}/widget/effects?type=heart-fountain&token=${encodedToken}`);
    // The disabled catalogue entry is not listed.
    assert.equal(await page.locator('li[data-widget-row=tts]').count(), 0);
  });

  test('no page shows the widget token whole, in either language; the live token field is masked', async () => {
    // Every page the sidebar and the section tabs link to, in both languages.
    const hrefs = (selector) => page.locator(selector).evaluateAll((links) => links.map((a) => a.getAttribute('href').slice(1)));
    await show('overview');
    const ids = new Set(await hrefs('.sidebar a[href^="#"]'));
    for (const id of [...ids]) {
      await show(id);
      for (const tab of await hrefs('.page-tabs a[href^="#"]')) ids.add(tab);
    }
    ids.delete('');
    assert.ok(ids.size >= 20, `pages: ${ids.size}`);
    await show('live-input');
    const field = page.getByLabel(ar['live.token']);
    await field.fill(widgetToken);
    await field.blur();
    const visibleText = () =>
      page.evaluate(() => {
        const fields = [...document.querySelectorAll('input, textarea')]
          .filter((input) => input.type !== 'password')
          .map((input) => input.value);
        return [document.body.innerText, ...fields].join('\n');
      });
    for (const locale of ['ar', 'en']) {
      for (const id of ids) {
        await show(id);
        await page.waitForTimeout(150);
        const text = await visibleText();
        assert.ok(!text.includes(widgetToken) && !text.includes(encodedToken), `${locale} #${id} shows the token`);
      }
      if (locale === 'ar') {
        await page.getByRole('button', { name: ar['topbar.language'], exact: true }).click();
        await page.getByRole('button', { name: en['runtime.syncNow'] }).first().waitFor();
      }
    }
    // The hub's links are masked, the copy still carries the whole link.
    await show('web-dashboard');
    const row = page.locator('li[data-widget-row=effects]');
    assert.match(await row.innerText(), /token=kwt_e2e_wi\.\.\._token/);
    // The live token field reveals on request only.
    await show('live-input');
    const token = page.getByLabel(en['live.token']);
    assert.equal(await token.getAttribute('type'), 'password');
    await page.getByRole('button', { name: en['field.showSecret'], exact: true }).click();
    assert.equal(await token.getAttribute('type'), 'text');
    assert.equal(await token.inputValue(), widgetToken);
    await page.getByRole('button', { name: en['field.hideSecret'], exact: true }).click();
    assert.equal(await token.getAttribute('type'), 'password');
    await page.getByRole('button', { name: en['topbar.language'], exact: true }).click();
    await page.getByRole('button', { name: ar['runtime.syncNow'] }).first().waitFor();
  });

  test('a preview shows on the overlay page and clears', async () => {
    const overlayPage = await browser.context.newPage();
    await overlayPage.goto(`${origin}/?overlay=1`);
    await show('effects');
    await page.locator('[data-effect=confetti]').getByRole('button', { name: ar['effects.preview'] }).click();
    const layer = overlayPage.locator('[data-testid=overlay-layer]');
    await layer.filter({ hasText: 'confetti' }).waitFor({ timeout: 10000 });
    assert.match(await layer.innerText(), /85%/);
    await layer.filter({ hasText: 'confetti' }).waitFor({ state: 'detached', timeout: 10000 });
    await overlayPage.close();
  });

  test('screenshots of the six pages and the widget links panel in Arabic and English', async () => {
    const out = ensureArtifactsDir();
    await page.setViewportSize({ width: 1180, height: 2400 });
    for (const locale of ['ar', 'en']) {
      for (const id of [...pages, 'web-dashboard']) {
        await show(id);
        await page.waitForTimeout(800);
        await page.screenshot({ path: join(out, `widgets-${id}-${locale}.png`) });
      }
      if (locale === 'ar') {
        await page.getByRole('button', { name: ar['topbar.language'], exact: true }).click();
        await page.getByRole('button', { name: en['runtime.syncNow'] }).first().waitFor();
      }
    }
    await page.setViewportSize({ width: 1180, height: 780 });
  });
});
