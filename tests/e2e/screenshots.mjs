#!/usr/bin/env node
// Screenshots of the sign-in screen, the frame and the overlay in Arabic and English, drawn by the
// built bundle against the mock core. Saved under tests/e2e/artifacts/ for looking at.
//
//   scripts/build-ui && node tests/e2e/screenshots.mjs
import { join } from 'node:path';
import { ensureArtifactsDir, launchBrowser, repoRoot, startProcess } from './browser.mjs';

const port = 47000 + Math.floor(Math.random() * 800);
const origin = `http://127.0.0.1:${port}`;
const mock = startProcess(process.execPath, [join(repoRoot, 'ui/dev/mock-core.mjs'), '--port', String(port)], {
  ready: /UI at (http\S+)/,
});
await mock.ready;
const out = ensureArtifactsDir();
const browser = await launchBrowser();

const post = (path, body) =>
  fetch(origin + path, { method: 'POST', body: JSON.stringify(body), headers: { 'content-type': 'application/json' } });

try {
  const page = await browser.context.newPage();
  const shot = async (name) => {
    await page.waitForTimeout(250);
    await page.screenshot({ path: join(out, `${name}.png`) });
    console.log(`saved ${name}.png`);
  };

  for (const locale of ['ar', 'en']) {
    await post('/mock/state', { signedIn: false, locale, errorNotice: '', notificationsOpen: false });
    await page.goto(`${origin}/`);
    await page.locator('form').waitFor();
    await shot(`sign-in-${locale}`);

    await post('/mock/state', { errorNotice: locale === 'ar' ? 'تعذّر تسجيل الدخول: كلمة المرور غير صحيحة.' : 'Sign-in failed: wrong password.' });
    await shot(`sign-in-error-${locale}`);

    await post('/mock/state', { signedIn: true, errorNotice: '' });
    await page.goto(`${origin}/#overview`);
    await page.locator('.app-shell').waitFor();
    await shot(`frame-overview-${locale}`);

    await page.goto(`${origin}/#obs`);
    await page.locator('[data-testid=section-progress]').waitFor();
    await shot(`frame-obs-${locale}`);

    await page.goto(`${origin}/#top-rankers`);
    await page.locator('.tab.is-active').first().waitFor();
    await shot(`frame-top-${locale}`);

    await page.goto(`${origin}/#web-dashboard`);
    await page.locator('.module-grid').first().waitFor();
    await shot(`frame-web-dashboard-${locale}`);

    await page.goto(`${origin}/#no-such-page`);
    await shot(`frame-fallback-${locale}`);

    await page.setViewportSize({ width: 920, height: 640 });
    await page.goto(`${origin}/#live-capture`);
    await page.locator('[data-testid=section-progress]').waitFor();
    await shot(`frame-narrow-${locale}`);
    await page.setViewportSize({ width: 1180, height: 780 });

    await page.goto(`${origin}/#sync`);
    await post('/mock/state', { notificationsOpen: true });
    await page.locator('.popover').waitFor();
    await shot(`frame-notifications-${locale}`);
    await post('/mock/state', { notificationsOpen: false });

    // The feature pages, drawn from the core's golden view models, in a window tall enough for most.
    await page.setViewportSize({ width: 1180, height: 1700 });
    for (const id of ['account', 'live-input', 'live-capture', 'live-test', 'tts', 'assets', 'sync', 'release']) {
      await page.goto(`${origin}/#${id}`);
      await page.locator(`main.content[data-page="${id}"] .panel`).first().waitFor();
      await shot(`page-${id}-${locale}`);
    }
    await page.setViewportSize({ width: 1180, height: 780 });

    await post('/mock/overlay', {
      overlay: {
        id: 'preview',
        type: 'message',
        title: locale === 'ar' ? 'هدية من ليلى' : 'KAVRO OBS test',
        message: locale === 'ar' ? 'أرسلت ليلى وردة ×5' : 'Your local browser source is receiving overlays.',
        position: 'center',
      },
    });
    await page.locator('[data-testid=overlay-layer]').waitFor();
    await shot(`frame-overlay-${locale}`);
    await post('/mock/overlay', { overlay: null });
  }

  const overlayPage = await browser.context.newPage();
  await overlayPage.setViewportSize({ width: 1280, height: 720 });
  await overlayPage.goto(`${origin}/?overlay=1`);
  await post('/mock/overlay', {
    overlay: { id: 'm', type: 'media', title: 'Rose x5', message: 'Layla sent a rose', mediaUrl: '/assets/brand/kavro-app-full-icon.png', position: 'bottom' },
  });
  await overlayPage.locator('.overlay-media').waitFor();
  await overlayPage.waitForTimeout(250);
  await overlayPage.screenshot({ path: join(out, 'overlay-page-media.png'), omitBackground: true });
  console.log('saved overlay-page-media.png');
  await post('/mock/overlay', { overlay: { id: 't', type: 'message', title: 'KAVRO OBS test', message: 'Your local browser source is receiving overlays.', position: 'top' } });
  await overlayPage.waitForTimeout(250);
  await overlayPage.screenshot({ path: join(out, 'overlay-page-top.png'), omitBackground: true });
  console.log('saved overlay-page-top.png');
} finally {
  await browser.close();
  await mock.stop();
}
