// End-to-end checks of the application shell against the real kavro-desktop in headless mode.
//
//   KAVRO_DESKTOP_BIN=build/host/kavro-desktop \
//   KAVRO_DEVSERVICE_BIN=build/tools/devservice/kavro-devservice \
//   node --test tests/e2e/shell.test.mjs
//
// Without KAVRO_DESKTOP_BIN everything here is skipped. The signed-in checks need a service to
// sign in to: KAVRO_DEVSERVICE_BIN starts the stand-in service on the default development origin
// (port 47900), and KAVRO_E2E_EMAIL / KAVRO_E2E_PASSWORD override its demo account.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import { chromiumPath, ensureArtifactsDir, launchBrowser, repoRoot, startProcess } from './browser.mjs';

const desktopBin = process.env.KAVRO_DESKTOP_BIN;
const devserviceBin = process.env.KAVRO_DEVSERVICE_BIN;
const email = process.env.KAVRO_E2E_EMAIL ?? 'demo@kavro.local';
const password = process.env.KAVRO_E2E_PASSWORD ?? 'kavro-demo';

const skipAll = !desktopBin
  ? 'KAVRO_DESKTOP_BIN is not set: build kavro-desktop and point KAVRO_DESKTOP_BIN at it to run these'
  : !existsSync(desktopBin)
    ? `KAVRO_DESKTOP_BIN=${desktopBin} does not exist`
    : !existsSync(chromiumPath)
      ? `no chromium at ${chromiumPath} (apt-get install chromium)`
      : false;

const en = JSON.parse(readFileSync(join(repoRoot, 'locales/en.json'), 'utf8'));
const ar = { ...en, ...JSON.parse(readFileSync(join(repoRoot, 'locales/ar.json'), 'utf8')) };
const fill = (text, values) => text.replace(/\{(\w+)\}/g, (m, name) => (name in values ? String(values[name]) : m));

/** Starts kavro-desktop without a window on the given data folder; resolves with its way in. */
async function startDesktop(dataDir) {
  const proc = startProcess(desktopBin, [], {
    env: { KAVRO_HEADLESS: '1', KAVRO_DATA_DIR: dataDir },
    ready: /(http:\/\/127\.0\.0\.1:\d+)\/session\?code=\S+/,
  });
  const match = await proc.ready;
  return { proc, origin: match[1], wayIn: match[0] };
}

async function openApp(context, desktop, hash = '') {
  const page = await context.newPage();
  // The way in works once per run; the browser helper then lets every later page of the run in.
  if (!desktop.entered) {
    await page.goto(desktop.wayIn);
    await page.waitForURL(`${desktop.origin}/**`);
    desktop.entered = true;
  }
  await page.goto(`${desktop.origin}/${hash}`);
  await page.waitForFunction(() => document.querySelector('form, .app-shell') !== null);
  return page;
}

const pageDir = (page) =>
  page.evaluate(() => ({
    lang: document.documentElement.lang,
    html: document.documentElement.dir,
    body: document.body.dir,
    main: document.querySelector('main')?.dir ?? '',
  }));

describe('application shell in kavro-desktop (headless)', { skip: skipAll }, () => {
  let dataDir;
  let browser;
  let desktop;
  let service;

  before(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'kavro-e2e-'));
    browser = await launchBrowser();
    if (devserviceBin) {
      service = startProcess(devserviceBin, ['--port', '47900'], { ready: /listening on (\S+)/ });
      await service.ready;
    }
  });
  after(async () => {
    await desktop?.proc.stop();
    await service?.stop();
    await browser?.close();
    rmSync(dataDir, { recursive: true, force: true });
  });
  beforeEach(async () => {
    desktop ??= await startDesktop(dataDir);
  });
  afterEach(async (t) => {
    const pages = browser.context.pages().filter((page) => page !== browser.keeper);
    for (const [index, page] of pages.entries()) {
      const name = `e2e-${t.name.slice(0, 48).replace(/\W+/g, '-')}-${index + 1}.png`;
      await page.screenshot({ path: join(ensureArtifactsDir(), name) }).catch(() => undefined);
    }
    await browser.closePages();
  });

  test('the one-time link hands the secret to its tab only: no cookie, nothing left in the address', async () => {
    const page = await browser.context.newPage();
    await page.goto(desktop.wayIn);
    desktop.entered = true;
    await page.waitForFunction(() => document.querySelector('form, .app-shell') !== null);
    assert.doesNotMatch(page.url(), /session/);
    assert.match(await page.evaluate(() => sessionStorage.getItem('kavro.session') ?? ''), /^[0-9a-f]{64}$/);
    assert.deepEqual(await browser.context.cookies(), []);

    // A browser that never had a link: the bare address, then a secret of an earlier run, lead to
    // the page that says how to get one.
    const other = await launchBrowser();
    try {
      const bare = await other.context.newPage();
      await bare.goto(`${desktop.origin}/`);
      await bare.waitForURL(`${desktop.origin}/way-in`);
      await bare.getByRole('heading', { name: 'Open the one-time link' }).waitFor();
      await bare.evaluate(() => sessionStorage.setItem('kavro.session', '0'.repeat(64)));
      await bare.goto(`${desktop.origin}/#overview`);
      await bare.waitForURL(`${desktop.origin}/way-in`);
      assert.equal(await bare.evaluate(() => sessionStorage.getItem('kavro.session')), null);
    } finally {
      await other.close();
    }
  });

  test('a first start is Arabic and right to left', async () => {
    const page = await openApp(browser.context, desktop);
    await page.waitForFunction(() => document.documentElement.lang === 'ar');
    assert.deepEqual(await pageDir(page), { lang: 'ar', html: 'rtl', body: 'rtl', main: 'rtl' });
    assert.equal(await page.title(), 'KAVRO Desktop Runtime');
  });

  test('the language toggle switches to English and a restart keeps it', async () => {
    const page = await openApp(browser.context, desktop);
    await page.getByRole('button', { name: ar['topbar.language'] }).first().click();
    await page.waitForFunction(() => document.documentElement.lang === 'en');
    assert.deepEqual(await pageDir(page), { lang: 'en', html: 'ltr', body: 'ltr', main: 'ltr' });
    await page.close();

    await desktop.proc.stop();
    desktop = await startDesktop(dataDir);
    const again = await openApp(browser.context, desktop);
    await again.waitForFunction(() => document.documentElement.lang !== '' && document.querySelector('main') !== null);
    await again.getByRole('button', { name: en['topbar.language'] }).first().waitFor();
    assert.deepEqual(await pageDir(again), { lang: 'en', html: 'ltr', body: 'ltr', main: 'ltr' });
  });

  describe('signed in', () => {
    let signedIn = false;
    before(async () => {
      desktop ??= await startDesktop(dataDir);
      const page = await openApp(browser.context, desktop);
      if (await page.locator('.app-shell').count()) {
        signedIn = true;
      } else {
        await page.locator('input[type=email]').fill(email);
        await page.locator('input[type=password]').fill(password);
        await page.locator('form button[type=submit]:not([disabled])').click({ timeout: 5000 }).catch(() => undefined);
        signedIn = await page.locator('.app-shell').waitFor({ timeout: 15000 }).then(() => true, () => false);
      }
      await page.close();
    });

    const needsSession = (t) => {
      if (!signedIn) {
        t.skip('could not sign in: start the service (KAVRO_DEVSERVICE_BIN) or set KAVRO_E2E_EMAIL/KAVRO_E2E_PASSWORD');
        return true;
      }
      return false;
    };

    // The interface is English from the toggle test on; the expected texts come from en.json.
    const heading = (page) => page.locator('.page-title');
    const progress = (page) => page.getByTestId('section-progress');

    test('fragments and aliases open their pages', async (t) => {
      if (needsSession(t)) return;
      const page = await openApp(browser.context, desktop, '#obs');
      await eventuallyText(heading(page), en['sidebar.obs']);
      const cases = [
        ['#leaderboard', en['rankings.title']],
        ['#top-rankers', en['sidebar.topRankings']],
        ['#/dashboard/alerts/likes/', en['dashboard.likeAlerts']],
        ['#live-connect', en['sidebar.liveInput']],
        ['#/widget/like-goal?target=10000', en['sidebar.goals']],
      ];
      for (const [hash, title] of cases) {
        await page.evaluate((h) => (location.hash = h), hash);
        await eventuallyText(heading(page), title);
      }
      for (const hash of ['#', '#dashboard']) {
        await page.evaluate((h) => (location.hash = h), hash);
        await page.locator('.page-header').waitFor({ state: 'detached' });
        assert.equal(await page.locator('.topbar-title').innerText(), en['app.title']);
      }
      // Navigating inside the application replaces the history entry.
      const length = await page.evaluate(() => history.length);
      await page.getByRole('complementary').getByRole('link', { name: en['sidebar.obs'] }).click();
      await eventuallyText(heading(page), en['sidebar.obs']);
      assert.equal(await page.evaluate(() => location.hash), '#obs');
      assert.equal(await page.evaluate(() => history.length), length);
    });

    test('the section progress texts', async (t) => {
      if (needsSession(t)) return;
      const page = await openApp(browser.context, desktop, '#top');
      await eventuallyText(heading(page), en['sidebar.topRankings']);
      assert.match(await progress(page).innerText(), new RegExp(fill(en['page.sectionProgress'], { current: 2, total: 8 })));
      assert.equal(await page.locator('.page-tabs [aria-current=page]').innerText(), en['sidebar.topRankings']);
      assert.deepEqual(await page.locator('.tab-group-label').allInnerTexts(), [en['sidebar.studio']]);

      await page.evaluate(() => (location.hash = '#release'));
      await eventuallyText(heading(page), en['sidebar.release']);
      assert.match(await progress(page).innerText(), new RegExp(fill(en['page.sectionProgress'], { current: 6, total: 6 })));

      await page.evaluate(() => (location.hash = '#no-such-page'));
      await eventuallyText(heading(page), en['sidebar.runtimeOverview']);
      assert.equal(await page.locator('.tab-group').count(), 5);
      assert.equal(await page.locator('.panel').count(), 0);
      assert.match(await progress(page).innerText(), new RegExp(en['page.current']));
    });

    test('a published overlay shows in the frame and on the overlay page until its clearing', async (t) => {
      if (needsSession(t)) return;
      const page = await openApp(browser.context, desktop, '#obs');
      const testButton = page.getByRole('button', { name: en['obs.testOverlay'] });
      if (!(await testButton.count())) {
        t.skip('the OBS page has no "Test overlay" button yet');
        return;
      }
      const source = await browser.context.newPage();
      await source.goto(`${desktop.origin}/?overlay=1`);
      await source.locator('main.overlay-page').waitFor({ state: 'attached' });
      await testButton.click();
      for (const view of [page, source]) {
        await view.locator('.overlay-card').getByText(en['obs.testTitle']).waitFor();
        assert.equal(await view.locator('.overlay-message').innerText(), en['obs.testMessage']);
      }
      // The test overlay is cleared after 3000 ms.
      for (const view of [page, source]) await view.locator('.overlay-card').waitFor({ state: 'detached', timeout: 8000 });
    });
  });
});

async function eventuallyText(locator, text, timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    const actual = await locator.innerText().catch(() => '');
    if (actual === text) return;
    if (Date.now() > end) assert.equal(actual, text);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
