// The rankings, supporters, analytics, comments, bot replies and loyalty pages end to end:
// kavro-desktop (headless) signed in to the stand-in service, first before any community record
// or widget token arrives (every page on its defaults), then with a moving live (rankings and
// supporters from the live, links with the token, a preview on the overlay page, copies, a saved
// live picked and exported, the bot test as the creator types). Screenshots of the six pages in
// both languages go to artifacts/.
//
//   KAVRO_DESKTOP_BIN=build/host/kavro-desktop \
//   KAVRO_DEVSERVICE_BIN=build/tools/devservice/kavro-devservice \
//   node --test tests/e2e/community.test.mjs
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
const widgetToken = 'kwt_e2e_community_token';
const pages = ['rankings', 'supporters', 'analytics', 'comments', 'bot-replies', 'loyalty'];
const communityRecords = ['rankings', 'comments', 'autoReplies', 'loyalty'];

async function admin(method, path, body) {
  const response = await fetch(serviceOrigin + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(response.ok, `${method} ${path}: ${response.status}`);
  return response.json();
}

describe('community pages against the stand-in service', { skip }, () => {
  let dataDir;
  let browser;
  let service;
  let desktop;
  let origin;
  let page;

  const copied = () => page.evaluate(() => window.__copied.at(-1));
  const head = () => page.locator('main .panel').first();
  const counters = () => head().locator('.figure-value').allInnerTexts();
  async function show(id) {
    await page.goto(`${origin}/#${id}`);
    await page.locator(`.${id === 'top' ? 'rankings' : id}-page`).waitFor();
  }
  async function syncNow() {
    await page.getByRole('button', { name: ar['runtime.syncNow'] }).first().click();
    await page.waitForTimeout(1500);
  }
  async function typeTest(text) {
    const field = page.locator('[data-field=bot-test] input');
    await field.fill(text);
  }

  before(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'kavro-e2e-community-'));
    service = startProcess(
      devserviceBin,
      ['--port', '47900', '--manual-live', '--quiet', '--widget-token', widgetToken],
      { ready: /listening on (\S+)/ },
    );
    await service.ready;
    // A creator who has set nothing up yet: no community records, no widget token.
    await admin('POST', '/__admin/widget-records', { sent: false });
    await admin('POST', '/__admin/records', { records: communityRecords });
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

  test('before the records arrive every page shows its defaults', async () => {
    await show('top');
    await page.getByText(ar['token.required']).first().waitFor();
    assert.equal(await page.locator('[data-card]').count(), 0);
    assert.deepEqual((await counters()).slice(0, 4), [ar['rankings.metric.gifts'], ar['rankings.layout.stack'], ar['rankings.reset.weekly'], '10']);
    await page.getByText(ar['rankings.noRows']).first().waitFor();

    await show('supporters');
    await page.getByText(ar['supporters.empty']).first().waitFor();
    await page.getByText(ar['supporters.noHistory']).waitFor();

    await show('analytics');
    assert.equal(await page.locator('.community-bar').count(), 12);
    // The bars carry their values as text for a screen reader.
    // A percent as the interface's language writes it (direction marks around the sign).
    assert.match(await page.locator('.community-bar .visually-hidden').first().innerText(), /^1: \d+\u200e?%\u200e?$/);

    await show('comments');
    assert.equal(await page.locator('.community-comment').count(), 3);
    assert.equal(await page.locator('[data-link=chat] .mirror-link-locked').count(), 1);

    await show('bot-replies');
    assert.equal(await page.locator('[data-rule]').count(), 3);
    await page.locator('.community-result[data-matched=true]').waitFor();

    await show('loyalty');
    assert.ok((await counters()).includes('KAV'));
    await page.getByText('برونزي: 5%').waitFor();
  });

  test('the bot test matches as the creator types', async () => {
    await show('bot-replies');
    await typeTest('hello there');
    await page.locator('.community-result[data-matched=false]').waitFor();
    await page.getByText(ar['bot.liveRequired']).first().waitFor();
    await typeTest('what time is the next !Schedule');
    await page.locator('.community-result[data-matched=true]').waitFor();
    await page.locator('.community-result').getByText('Sunday to Thursday').waitFor();
  });

  test('with a moving live the pages fill, preview, copy and export', async () => {
    await admin('DELETE', '/__admin/records');
    await admin('POST', '/__admin/widget-records', { sent: true });
    // Live input needs the widget token the sync brings.
    await syncNow();
    // Two lives: one ended, one still open.
    await page.goto(`${origin}/#live-input`);
    for (const steps of [8, 30]) {
      await page.getByRole('button', { name: ar['live.startInput'] }).click({ timeout: 15000 });
      await admin('POST', `/__admin/live/step?count=${steps}`);
      await page.waitForTimeout(3000);
      if (steps === 8) await page.getByRole('button', { name: ar['live.stopInput'] }).click();
    }
    await syncNow();

    await show('rankings');
    await page.locator('[data-card=live-likes]').waitFor({ timeout: 15000 });
    // The widget frames load lazily, when they come near the view.
    await page.locator('[data-card=top-rankers]').scrollIntoViewIfNeeded();
    await page.locator('[data-card=top-rankers]').frameLocator('iframe.mirror-frame').locator('[data-kind=top-rankers]').waitFor({ timeout: 15000 });
    assert.equal(await page.locator('[data-card]').count(), 9);
    const rows = await page.locator('.community-rank-row').count();
    assert.ok(rows >= 1 && rows <= 5, `rows: ${rows}`);
    assert.equal((await counters())[3], '5');

    // The preview shows on the overlay page.
    const overlayPage = await browser.context.newPage();
    await overlayPage.goto(`${origin}/?overlay=1`);
    // Live rules' cards come and go on this page meanwhile: note every text the layer shows.
    await overlayPage.evaluate(() => {
      window.__texts = [];
      new MutationObserver(() => {
        const text = document.querySelector('[data-testid=overlay-layer]')?.innerText;
        if (text) window.__texts.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await head().getByRole('button', { name: ar['rankings.preview'] }).click();
    const preview = await overlayPage.waitForFunction(
      (title) => window.__texts.find((text) => text.includes(title)),
      ar['rankings.title'],
      { timeout: 10000 },
    );
    assert.match(await preview.jsonValue(), /#1 /);
    await overlayPage.close();

    await page.locator('[data-card=dragon-top]').getByRole('button', { name: ar['rankings.copyLink'] }).click();
    await page.waitForFunction(() => window.__copied.at(-1)?.includes('dragon-top'));
    assert.equal(await copied(), `${serviceOrigin}/widget/dragon-top?metric=gifts&unit=coins&theme=obsidian&glow=85&token=kwt_e2e_community_token`);

    await show('supporters');
    await page.locator('.community-supporter-row').first().waitFor();
    await page.locator('[data-top-supporter]').waitFor();
    const pills = page.locator('.community-pill');
    assert.equal(await pills.count(), 2);
    assert.equal(await pills.nth(0).getAttribute('aria-pressed'), 'true');
    await pills.nth(1).click();
    await page.waitForFunction(() => document.querySelectorAll('.community-pill')[1]?.getAttribute('aria-pressed') === 'true');
    await page.getByRole('button', { name: ar['archive.export'] }).click();
    await page.waitForFunction(() => window.__copied.some((text) => text.includes('live-session')));

    await show('comments');
    await page.locator('[data-link=chat]').getByRole('button', { name: ar['comments.copyChat'] }).click();
    await page.waitForFunction(() => window.__copied.at(-1)?.includes('/widget/comments'));
    assert.equal(
      await copied(),
      `${serviceOrigin}/widget/comments?token=kwt_e2e_community_token&mode=chat&theme=bubble&max=8&nameColor=%23ffd166&textColor=%23f1f5f9&bg=%231b1030&avatars=true`,
    );
    await page.locator('[data-link=dock]').getByRole('button', { name: ar['comments.preview'] }).click();
    await page.locator('[data-link=dock][data-selected=true]').waitFor();

    await show('loyalty');
    await page.waitForFunction(() => [...document.querySelectorAll('.figure-value')].some((el) => el.textContent === 'SARA'));
    await page.locator('.loyalty-page .community-rank-row').first().waitFor();
    // The store page in the preview frame is the service's real page.
    await page.locator('iframe.mirror-frame').first().scrollIntoViewIfNeeded();
    await page.frameLocator('iframe.mirror-frame').first().locator('[data-kind=store]').waitFor({ timeout: 15000 });

    await show('bot-replies');
    assert.equal(await page.locator('[data-rule]').count(), 3);
    await page.locator('.mirror-pill[data-enabled=false]').waitFor();
  });

  test('screenshots of the six pages in Arabic and English', async () => {
    const out = ensureArtifactsDir();
    await page.setViewportSize({ width: 1180, height: 2400 });
    for (const locale of ['ar', 'en']) {
      for (const id of pages) {
        await show(id);
        await page.waitForTimeout(800);
        await page.screenshot({
          path: join(out, `community-${id}-${locale}.png`),
          style: '.overlay-layer { display: none !important; }',
        });
      }
      if (locale === 'ar') {
        await page.getByRole('button', { name: ar['topbar.language'], exact: true }).click();
        await page.getByRole('button', { name: en['runtime.syncNow'] }).first().waitFor();
      }
    }
    await page.setViewportSize({ width: 1180, height: 780 });
  });
});
