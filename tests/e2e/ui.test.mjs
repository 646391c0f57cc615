// Renderer checks against the mock core: the built bundle (ui/dist) in Debian's chromium.
// Run: scripts/build-ui && node --test tests/e2e/
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import { chromiumPath, ensureArtifactsDir, launchBrowser, repoRoot } from './browser.mjs';
import { startMockCore } from './mock.mjs';

// The feature pages: every golden view of the core's tests that is not the frame's own.
const featureKinds = readdirSync(join(repoRoot, 'tests/golden/views'))
  .map((name) => name.replace(/\.json$/, ''))
  .filter((kind) => !['empty', 'fallback', 'sign-in'].includes(kind));

const missing = !existsSync(join(repoRoot, 'ui/dist/index.html'))
  ? 'ui/dist is missing: run scripts/build-ui first'
  : !existsSync(chromiumPath)
    ? `no chromium at ${chromiumPath} (apt-get install chromium)`
    : false;

/** The colour of one pixel of a page as drawn: a 1×1 screenshot, its PNG data inflated. */
async function pixelAt(page, x, y) {
  const png = await page.screenshot({ clip: { x, y, width: 1, height: 1 } });
  const chunks = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + length));
    at += length + 12;
  }
  const [, r, g, b] = inflateSync(Buffer.concat(chunks));
  return [r, g, b];
}

async function eventually(check, { timeout = 5000, interval = 50 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > end) throw error;
      await new Promise((resolve) => setTimeout(resolve, interval));
    }
  }
}

describe('renderer against the mock core', { skip: missing }, () => {
  let core;
  let browser;
  let page;

  before(async () => {
    core = await startMockCore();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await core?.stop();
  });
  beforeEach(async () => {
    await core.post('/mock/state', { signedIn: false, locale: 'ar', errorNotice: '', notificationsOpen: false, staleEcho: false, pageModel: null });
    await core.post('/mock/overlay', { overlay: null, at: 0 });
    await core.post('/mock/clear');
    page = await browser.context.newPage();
  });
  afterEach(async () => {
    await page?.close();
  });

  const sent = async (predicate) => (await core.received()).received.filter(predicate);
  const intents = (name) => sent((m) => m.type === 'intent' && m.name === name);

  test('the query overlay=1 shows only the transparent overlay page; other values show the application', async () => {
    await page.goto(`${core.origin}/?overlay=1`);
    await page.locator('main.overlay-page').waitFor({ state: 'attached' });
    assert.equal(await page.locator('form').count(), 0);
    const look = await page.evaluate(() => ({
      background: getComputedStyle(document.body).backgroundColor,
      image: getComputedStyle(document.body).backgroundImage,
      overflow: getComputedStyle(document.documentElement).overflow,
    }));
    assert.equal(look.background, 'rgba(0, 0, 0, 0)');
    assert.equal(look.image, 'none');
    assert.equal(look.overflow, 'hidden');
    // The overlay page never talks on the control channel.
    assert.equal((await core.received()).received.length, 0);

    for (const query of ['?overlay=true', '?overlay=0', '']) {
      await page.goto(`${core.origin}/${query}`);
      await page.locator('form').waitFor();
    }
  });

  test('the overlay page stays see-through inside a frame of a page in the default colour scheme', async () => {
    for (const scheme of ['normal', 'light']) {
      await page.setContent(
        `<html style="color-scheme: ${scheme}"><body style="margin: 0; background: rgb(255, 0, 0)">` +
          `<iframe src="${core.origin}/?overlay=1" style="border: 0; width: 400px; height: 300px"></iframe></body></html>`,
      );
      await page.frameLocator('iframe').locator('main.overlay-page').waitFor({ state: 'attached' });
      await page.waitForTimeout(200);
      assert.deepEqual(await pixelAt(page, 200, 150), [255, 0, 0], `embedding page with color-scheme ${scheme}`);
    }
  });

  test('the stage shows the overlay beside the page and never over it, at 920x640 and 1920x1080 in both languages', async () => {
    const record = { id: 's1', type: 'message', title: 'Rose from layla', message: 'Thank you for the gift!', position: 'top' };
    await core.post('/mock/overlay', { overlay: record, at: 1 });
    const box = (locator) => locator.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    });
    const apart = (a, b) => a.right <= b.left + 0.5 || b.right <= a.left + 0.5 || a.bottom <= b.top + 0.5 || b.bottom <= a.top + 0.5;
    const inside = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
    for (const locale of ['en', 'ar']) {
      await core.post('/mock/state', { signedIn: true, locale, stageOpen: true });
      for (const [width, height] of [[920, 640], [1920, 1080]]) {
        await page.setViewportSize({ width, height });
        await page.goto(`${core.origin}/#obs`);
        const stage = page.getByTestId('stage');
        await stage.locator('.overlay-card').waitFor();
        const where = `${locale} ${width}x${height}`;
        const stageBox = await box(stage);
        assert.ok(inside(stageBox, { left: 0, top: 0, right: width, bottom: height }), `${where}: the stage is in the window`);
        for (const part of ['.page-scroll', '.topbar', '.sidebar']) {
          assert.ok(apart(stageBox, await box(page.locator(part))), `${where}: the stage covers ${part}`);
        }
        // The card is drawn inside the stage's screen, nowhere else in the window.
        assert.equal(await page.locator('.overlay-card').count(), 1);
        assert.ok(inside(await box(stage.locator('.overlay-card')), await box(stage.locator('.stage-screen'))), `${where}: the card leaves the screen`);
        assert.deepEqual(
          await stage.locator('.stage-row').evaluateAll((rows) => rows.map((row) => row.dataset.state)),
          ['running', 'queued', 'completed'],
        );
      }
    }
    // Folded, it keeps one line and still says what waits; the intent goes to the core.
    await page.getByTestId('stage').getByRole('button', { name: 'إخفاء المسرح' }).click();
    await page.locator('[data-testid=stage]:not(.is-open)').waitFor();
    assert.equal(await page.getByTestId('stage').locator('.overlay-card').count(), 0);
    assert.equal((await intents('stage.toggle')).length, 1);
    await core.post('/mock/state', { stageOpen: true });
  });

  test('only the page scrolls: the frame stays put at the end of a page and with a long status text', async () => {
    await core.post('/mock/state', { signedIn: true, locale: 'en' });
    await page.setViewportSize({ width: 920, height: 640 });
    await page.goto(`${core.origin}/#obs`);
    await page.locator('.page-scroll .panel').first().waitFor();
    const topbar = page.locator('.topbar');
    const before = await topbar.evaluate((el) => el.getBoundingClientRect().height);
    await page.mouse.move(600, 400);
    for (let i = 0; i < 12; i += 1) await page.mouse.wheel(0, 600);
    await page.waitForTimeout(300);
    const after = await page.evaluate(() => ({
      document: document.scrollingElement.scrollTop,
      body: document.body.scrollTop,
      root: document.querySelector('.root').scrollTop,
      page: document.querySelector('.page-scroll').scrollTop,
      topbarTop: document.querySelector('.topbar').getBoundingClientRect().top,
    }));
    assert.deepEqual({ ...after, page: after.page > 0 }, { document: 0, body: 0, root: 0, page: true, topbarTop: 0 });
    // A script that scrolls a field into view cannot move the frame either.
    await page.evaluate(() => {
      document.scrollingElement.scrollTop = 175;
      document.querySelector('.app-shell').scrollIntoView({ block: 'end' });
    });
    assert.equal(await page.evaluate(() => document.scrollingElement.scrollTop), 0);
    // The top bar keeps its height whatever the sync pill says.
    await page.locator('[data-testid=sync-pill] .pill-label').evaluate((el) => {
      el.textContent = 'Synchronising the desktop settings with the service, attempt 12 of 20';
    });
    assert.equal(await topbar.evaluate((el) => el.getBoundingClientRect().height), before);
  });

  test('the first screen is Arabic and right to left, and the toggle switches to English', async () => {
    await page.goto(`${core.origin}/`);
    await page.locator('form').waitFor();
    const dirs = await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir, document.body.dir, document.querySelector('main')?.dir]);
    assert.deepEqual(dirs, ['ar', 'rtl', 'rtl', 'rtl']);
    assert.equal(await page.title(), 'KAVRO Desktop Runtime');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('type')), 'email');
    // In Arabic the card sits mirrored: the logo on the right, the toggle on the left.
    const logo = await page.locator('.signin-card .brand-logo').boundingBox();
    const toggle = await page.getByRole('button', { name: 'EN' }).boundingBox();
    assert.ok(logo.x > toggle.x, 'logo right of the toggle in Arabic');

    await page.getByRole('button', { name: 'EN' }).click();
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    await page.getByRole('heading', { name: 'Connect' }).waitFor();
    const logoEn = await page.locator('.signin-card .brand-logo').boundingBox();
    const toggleEn = await page.getByRole('button', { name: 'AR' }).boundingBox();
    assert.ok(logoEn.x < toggleEn.x, 'logo left of the toggle in English');
  });

  test('sign-in sends each edit, enables submit from the view model and clears the password', async () => {
    await core.post('/mock/state', { locale: 'en' });
    await page.goto(`${core.origin}/`);
    const submit = page.getByRole('button', { name: 'Connect' });
    await submit.waitFor();
    assert.equal(await submit.isDisabled(), true);
    await page.getByLabel('Email').fill('creator@example.com');
    await page.getByLabel('Password').pressSequentially('pw1');
    await eventually(async () => assert.equal(await submit.isDisabled(), false));
    assert.deepEqual((await intents('signIn.password')).map((m) => m.args.value), ['p', 'pw', 'pw1']);
    assert.equal((await intents('signIn.email')).at(-1).args.value, 'creator@example.com');
    // A new password generation from the core empties the field.
    await core.post('/mock/state', { passwordGeneration: 7 });
    await eventually(async () => assert.equal(await page.getByLabel('Password').inputValue(), ''));
    assert.equal(await page.getByLabel('Email').inputValue(), 'creator@example.com');
    await page.getByLabel('Password').pressSequentially('pw2');
    await page.getByLabel('Password').press('Enter');
    await page.locator('.app-shell').waitFor();
    assert.equal((await intents('signIn.submit')).length, 1);
  });

  test('a focused field keeps what the user typed even when the echo lags behind', async () => {
    await core.post('/mock/state', { signedIn: true, locale: 'en', staleEcho: true });
    await page.goto(`${core.origin}/#overview`);
    const field = page.getByLabel('TikTok username');
    await field.pressSequentially('layla_live', { delay: 15 });
    await page.waitForTimeout(200);
    assert.equal(await field.inputValue(), 'layla_live');
    assert.equal((await intents('capture.username')).at(-1).args.value, 'layla_live');
    // Once the focus leaves, the field shows the core's value again (here one edit behind).
    await page.getByRole('heading', { level: 1 }).click();
    await eventually(async () => assert.equal(await field.inputValue(), 'layla_liv'));
  });

  test('navigation goes through the core and replaces the history entry', async () => {
    await core.post('/mock/state', { signedIn: true, locale: 'en' });
    await page.goto(`${core.origin}/#overview`);
    const sidebar = page.getByRole('complementary').getByRole('navigation', { name: 'Desktop runtime sections' });
    await sidebar.getByRole('link', { name: 'Runtime overview' }).waitFor();
    const length = await page.evaluate(() => history.length);

    await sidebar.getByRole('link', { name: 'OBS' }).click();
    await page.getByRole('heading', { level: 2, name: 'OBS' }).waitFor();
    assert.equal(await page.evaluate(() => location.hash), '#obs');
    assert.equal(await sidebar.getByRole('link', { name: 'OBS' }).getAttribute('aria-current'), 'page');
    assert.equal(await page.getByTestId('section-progress').innerText().then((t) => t.includes('4 of 6 pages in this section')), true);

    const tabs = page.locator('.page-tabs');
    await tabs.getByRole('link', { name: 'Release' }).click();
    await page.getByRole('heading', { level: 2, name: 'Release' }).waitFor();
    assert.equal(await tabs.getByRole('link', { name: 'Release' }).getAttribute('aria-current'), 'page');
    assert.equal(await page.evaluate(() => history.length), length, 'navigation pushes no history entry');

    // A "#" link anywhere in the application is taken over as well.
    await page.evaluate(() => {
      const link = document.createElement('a');
      link.href = '#leaderboard';
      link.id = 'probe';
      link.textContent = 'probe';
      document.querySelector('.content')?.append(link);
    });
    await page.locator('#probe').click();
    await eventually(async () => assert.equal((await intents('navigate')).at(-1).args.page, '#leaderboard'));
    await page.getByRole('heading', { level: 2, name: 'Rankings' }).waitFor();

    // Typing a fragment reports the location; the core's page follows.
    await page.evaluate(() => (location.hash = '#goals'));
    await page.getByRole('heading', { level: 2, name: 'Goals' }).waitFor();
    assert.deepEqual((await intents('location')).at(-1).args, { hash: '#goals', path: '/' });
  });

  test('every feature page draws its golden view model in both languages', async () => {
    await core.post('/mock/state', { signedIn: true, locale: 'en' });
    await page.goto(`${core.origin}/#overview`);
    await page.locator('.app-shell').waitFor();
    for (const locale of ['en', 'ar']) {
      await core.post('/mock/state', { locale });
      for (const kind of featureKinds) {
        // The alert pages share one kind.
        const id = kind === 'alerts' ? 'alerts-gifts' : kind;
        await page.evaluate((hash) => (location.hash = `#${hash}`), id);
        const content = page.locator(`main.content[data-page="${id}"]`);
        await content.locator('.panel').first().waitFor();
        assert.equal(await content.locator('.empty-panel').count(), 0, `${kind} (${locale}) fell back to the empty panel`);
      }
    }
    assert.deepEqual(await sent((m) => m.type === 'error' || m.type === 'rejection'), []);
  });

  test('the fields of the feature pages send their intents with the arguments the core reads', async () => {
    await core.post('/mock/state', { signedIn: true, locale: 'en' });
    await page.goto(`${core.origin}/#overview`);
    await page.locator('.app-shell').waitFor();
    const cases = [
      ['tts', 'Top count', (f) => f.fill('12'), 'tts.set', { field: 'topCount', value: 12 }],
      ['tts', 'Language', (f) => f.fill('en-US'), 'tts.set', { field: 'lang', value: 'en-US' }],
      ['tts', 'Voice', (f) => f.selectOption(''), 'tts.voice', { value: '' }],
      ['live-input', 'Username', (f) => f.fill('nora'), 'simulator.set', { field: 'username', value: 'nora' }],
      ['live-input', 'Coins / likes', (f) => f.fill('25'), 'simulator.set', { field: 'coins', value: '25' }],
      ['live-input', 'Event', (f) => f.selectOption('like'), 'simulator.set', { field: 'kind', value: 'like' }],
      ['account', 'Status message', (f) => f.fill('Back soon'), 'statusMessage.set', { value: 'Back soon' }],
      ['obs', 'Password', (f) => f.fill('s3cret'), 'obs.password', { value: 's3cret' }],
      ['assets', 'Type', (f) => f.selectOption('media'), 'assets.type', { value: 'media' }],
    ];
    for (const [id, label, edit, name, args] of cases) {
      await page.evaluate((hash) => (location.hash = hash), `#${id}`);
      const field = page.locator(`main.content[data-page="${id}"]`).getByLabel(label, { exact: true });
      await edit(field);
      await eventually(async () => assert.deepEqual((await intents(name)).at(-1)?.args, args, `${id}: ${label}`));
    }
  });

  test('a page model its component cannot draw shows the empty panel, keeps the frame and is reported', async () => {
    await core.post('/mock/state', { signedIn: true, locale: 'en' });
    await page.goto(`${core.origin}/#obs`);
    await page.locator('.obs-form').waitFor();
    await core.post('/mock/state', { pageModel: { id: 'obs', kind: 'obs', title: 'OBS' } });
    await page.locator('main.content[data-page="obs"] .empty-panel').waitFor();
    await page.getByRole('heading', { level: 2, name: 'OBS' }).waitFor();
    const errors = await eventually(async () => {
      const list = await sent((m) => m.type === 'error');
      assert.ok(list.length > 0);
      return list;
    });
    assert.match(errors[0].message, /TypeError/);
    // The next good model draws the page again.
    await core.post('/mock/state', { pageModel: null });
    await page.locator('.page-tabs').getByRole('link', { name: 'Release' }).click();
    await page.locator('.bridge-tiles').waitFor();
  });

  test('external actions open through the core and the window.open effect', async () => {
    await core.post('/mock/state', { signedIn: true, locale: 'en' });
    await page.goto(`${core.origin}/#obs`);
    await page.getByRole('heading', { level: 2, name: 'OBS' }).waitFor();
    await page.goto(`${core.origin}/#goals`);
    const openWeb = page.getByRole('link', { name: 'Open web page' });
    await openWeb.waitFor();
    assert.equal(await openWeb.getAttribute('href'), 'https://kavro.example/dashboard/goals');
    const popup = page.waitForEvent('popup');
    await openWeb.click();
    await popup.then((p) => p.close()).catch(() => undefined);
    assert.equal((await intents('openExternal')).at(-1).args.url, 'https://kavro.example/dashboard/goals');
    await eventually(async () => {
      const done = await sent((m) => m.type === 'effectDone');
      assert.ok(done.some((m) => m.ok === true));
    });
  });

  test('effects answer once each, unknown ones with a failure', async () => {
    await core.post('/mock/state', { signedIn: true, locale: 'en' });
    await page.goto(`${core.origin}/#sync`);
    await page.locator('.app-shell').waitFor();
    await core.post('/mock/clear');
    await core.post('/mock/effect', { effect: 'scroll.top', args: { smooth: true } });
    await core.post('/mock/effect', { effect: 'clipboard.write', args: { text: 'https://kavro.example/widget/x' } });
    await core.post('/mock/effect', { effect: 'speech.cancel', args: {} });
    await core.post('/mock/effect', { effect: 'teleport', args: {} });
    const done = await eventually(async () => {
      const list = await sent((m) => m.type === 'effectDone');
      assert.equal(list.length, 4);
      return list;
    });
    const byOrder = done.sort((a, b) => Number(a.id.slice(3)) - Number(b.id.slice(3)));
    assert.deepEqual(byOrder.map((m) => m.ok), [true, true, true, false]);
    assert.match(byOrder[3].message, /teleport/);
  });

  test('window errors and unhandled rejections are reported to the core', async () => {
    await page.goto(`${core.origin}/`);
    await page.locator('form').waitFor();
    await page.evaluate(() => {
      setTimeout(() => {
        throw new Error('kaboom');
      });
      void Promise.reject('plain reason');
      void Promise.reject(new Error('lost task'));
    });
    const errors = await eventually(async () => {
      const list = await sent((m) => m.type === 'error' || m.type === 'rejection');
      assert.equal(list.length, 3);
      return list;
    });
    const error = errors.find((m) => m.type === 'error');
    assert.match(error.message, /kaboom/);
    assert.equal(typeof error.line, 'number');
    assert.equal(typeof error.column, 'number');
    assert.equal(typeof error.filename, 'string');
    assert.deepEqual(errors.filter((m) => m.type === 'rejection').map((m) => m.reason).sort(), ['"plain reason"', 'lost task']);
  });

  test('the overlay is drawn over the frame and on the overlay page, and goes with its null', async () => {
    await core.post('/mock/state', { signedIn: true, locale: 'en' });
    await page.goto(`${core.origin}/#obs`);
    await page.locator('.app-shell').waitFor();
    const source = await browser.context.newPage();
    await source.setViewportSize({ width: 1000, height: 600 });
    await source.goto(`${core.origin}/?overlay=1`);
    await source.locator('main.overlay-page').waitFor({ state: 'attached' });

    await core.post('/mock/overlay', { overlay: { id: 'a', type: 'message', title: 'KAVRO OBS test', message: 'Receiving overlays.', position: 'left' } });
    for (const view of [page, source]) {
      const card = view.locator('.overlay-card');
      await card.waitFor();
      assert.equal(await card.locator('strong').innerText(), 'KAVRO OBS test');
      assert.equal(await view.getByTestId('overlay-layer').getAttribute('data-position'), 'center');
    }
    const look = await source.evaluate(() => {
      const card = getComputedStyle(document.querySelector('.overlay-card'));
      const layer = getComputedStyle(document.querySelector('.overlay-layer'));
      const title = getComputedStyle(document.querySelector('.overlay-title'));
      const message = getComputedStyle(document.querySelector('.overlay-message'));
      return {
        width: card.width, radius: card.borderRadius, padding: card.padding, background: card.backgroundColor,
        shadow: card.boxShadow, border: card.borderTopWidth + ' ' + card.borderTopStyle, align: card.textAlign,
        layerPadding: layer.padding, z: layer.zIndex, pointer: layer.pointerEvents, position: layer.position,
        titleSize: title.fontSize, titleWeight: title.fontWeight, titleGap: title.marginBottom, titleDisplay: title.display,
        messageSize: message.fontSize,
      };
    });
    assert.deepEqual(look, {
      width: '620px', radius: '8px', padding: '22px', background: 'rgba(11, 10, 23, 0.9)',
      shadow: 'rgba(2, 1, 5, 0.42) 0px 24px 80px 0px', border: '1px solid', align: 'center',
      layerPadding: '34px', z: '50', pointer: 'none', position: 'fixed',
      titleSize: '26px', titleWeight: '700', titleGap: '8px', titleDisplay: 'block',
      messageSize: '20px',
    });
    // The layer lets clicks through to the page below.
    await page.locator('.page-tabs').getByRole('link', { name: 'Release' }).click();
    await page.getByRole('heading', { level: 2, name: 'Release' }).waitFor();

    await source.setViewportSize({ width: 500, height: 600 });
    // The layout width: the card's entrance motion scales it for a moment, which a box measure would see.
    assert.equal(await source.locator('.overlay-card').evaluate((el) => el.offsetWidth), 430);

    await core.post('/mock/overlay', {
      overlay: { id: 'b', type: 'media', title: 'Rose', message: 'x5', mediaUrl: 'file:///C:/clips/a.MP4?x=1', position: 'top' },
    });
    const video = source.locator('video.overlay-media');
    await video.waitFor({ state: 'attached' });
    assert.deepEqual(await video.evaluate((v) => [v.muted, v.autoplay, v.playsInline]), [true, true, true]);
    assert.equal(await source.getByTestId('overlay-layer').getAttribute('data-position'), 'top');

    await core.post('/mock/overlay', {
      overlay: { id: 'c', type: 'media', title: 'Gift', message: '', mediaUrl: '/assets/brand/kavro-logo.png', position: 'bottom' },
    });
    await source.getByRole('img', { name: 'Gift' }).waitFor();
    const media = await source.locator('img.overlay-media').evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.objectFit, s.maxHeight, s.marginTop, s.borderRadius];
    });
    assert.deepEqual(media, ['cover', '360px', '18px', '8px']);

    await core.post('/mock/overlay', { overlay: null });
    for (const view of [page, source]) await view.locator('.overlay-card').waitFor({ state: 'detached' });

    // A page opened later starts from the stored message.
    await core.post('/mock/overlay', { overlay: { id: 'd', type: 'message', title: 'Stored', message: '', position: 'center' } });
    const late = await browser.context.newPage();
    await late.goto(`${core.origin}/?overlay=1`);
    await late.getByText('Stored').waitFor();
    await late.close();
    await source.close();
  });

  test('the stream card draws the rule look once, moves in and out, and holds still when motion is reduced', async () => {
    const source = await browser.context.newPage();
    await source.setViewportSize({ width: 1920, height: 1080 });
    await source.goto(`${core.origin}/?overlay=1`);
    await source.locator('main.overlay-page').waitFor({ state: 'attached' });
    const record = (id) => ({
      id, type: 'message', title: 'Layla', message: 'Thank you Layla for Rose!', position: 'bottom',
      avatarUrl: '/assets/brand/kavro-app-icon.png', giftImageUrl: '/assets/tiktok-gifts/ae/rose.webp',
      style: { nameSize: 28, messageSize: 22, avatarSize: 150, nameColor: '#ff0000', messageColor: '#ffffff', borderColor: '#00ff00' },
    });

    await core.post('/mock/overlay', { overlay: record('s1') });
    const card = source.locator('.overlay-card');
    await card.waitFor();
    // The boxes are sized before the pictures arrive: the card keeps its height once they load.
    const early = await card.evaluate((el) => el.offsetHeight);
    await source.waitForFunction(() => [...document.querySelectorAll('.overlay-card img')].every((img) => img.complete && img.naturalWidth > 0));
    const look = await source.evaluate(() => {
      const style = (selector) => getComputedStyle(document.querySelector(selector));
      return {
        height: document.querySelector('.overlay-card').offsetHeight,
        animation: style('.overlay-card').animationName,
        titles: document.querySelectorAll('.overlay-title').length,
        name: [style('.overlay-name').color, style('.overlay-name').fontSize],
        message: [style('.overlay-message').color, style('.overlay-message').fontSize],
        avatar: [style('.overlay-visual').width, style('.overlay-avatar').borderTopColor],
      };
    });
    assert.deepEqual(look, {
      height: early, animation: 'overlay-card-in', titles: 0,
      name: ['rgb(255, 0, 0)', '28px'], message: ['rgb(255, 255, 255)', '22px'], avatar: ['150px', 'rgb(0, 255, 0)'],
    });
    await source.screenshot({ path: join(ensureArtifactsDir(), 'ui-overlay-card.png'), omitBackground: true });

    await core.post('/mock/overlay', { overlay: null });
    await source.locator('[data-testid=overlay-layer][data-state=leaving]').waitFor();
    await card.waitFor({ state: 'detached' });

    // Reduced motion: no entrance, and a cleared card goes without passing through its exit.
    await source.emulateMedia({ reducedMotion: 'reduce' });
    await core.post('/mock/overlay', { overlay: record('s2') });
    await card.waitFor();
    assert.equal(await card.evaluate((el) => getComputedStyle(el).animationName), 'none');
    await source.evaluate(() => {
      window.leftWithExit = false;
      new MutationObserver(() => {
        if (document.querySelector('[data-state=leaving]')) window.leftWithExit = true;
      }).observe(document.body, { subtree: true, attributes: true, childList: true });
    });
    await core.post('/mock/overlay', { overlay: null });
    await card.waitFor({ state: 'detached' });
    assert.equal(await source.evaluate(() => window.leftWithExit), false);
    await source.close();
  });

  test('a dropped channel reconnects and reports its location again', async () => {
    await core.post('/mock/state', { signedIn: true, locale: 'en' });
    await page.goto(`${core.origin}/#sync`);
    await page.locator('.app-shell').waitFor();
    const before = (await core.received()).connections;
    await core.post('/mock/clear');
    await core.post('/mock/drop');
    await eventually(async () => {
      const { connections } = await core.received();
      assert.ok(connections > before);
    });
    await eventually(async () => assert.deepEqual((await intents('location')).at(-1)?.args, { hash: '#sync', path: '/' }));
    await page.locator('.reconnecting').waitFor({ state: 'detached' });
  });
});
