#!/usr/bin/env node
// Screenshots of the stream card as OBS composites it: the overlay page at 1920×1080 over a bright
// and a dark scene, in English and Arabic, drawn by the built bundle against the mock core. Saved
// under tests/e2e/artifacts/ (overlay-card-<case>-<scene>-<locale>.png) for looking at; a prefix
// argument names a set, e.g. "before".
//
//   scripts/build-ui && node tests/e2e/overlay-card-shots.mjs [prefix]
import { join } from 'node:path';
import { ensureArtifactsDir, launchBrowser, repoRoot, startProcess } from './browser.mjs';

const prefix = process.argv[2] ? `${process.argv[2]}-` : '';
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

// Stand-ins for a stream behind the transparent page: a sunny outdoor shot and a night game.
const scenes = {
  bright:
    'radial-gradient(600px 400px at 70% 30%, #ffffff, transparent 70%), radial-gradient(900px 500px at 20% 80%, #ffe27a, transparent 70%), linear-gradient(160deg, #bfe6ff 0%, #f8fbff 45%, #d9f2c4 100%)',
  dark: 'radial-gradient(700px 420px at 75% 25%, #2a3f8a, transparent 70%), radial-gradient(800px 500px at 15% 85%, #3b0f3f, transparent 70%), linear-gradient(180deg, #05060c 0%, #111522 100%)',
};

// A viewer's picture that needs no image host.
const avatar = `data:image/svg+xml;base64,${Buffer.from(
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 120"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#ff9a8b"/><stop offset="1" stop-color="#ff6a88"/></linearGradient></defs><rect width="120" height="120" fill="url(#g)"/><circle cx="60" cy="47" r="22" fill="#fff3e8"/><path d="M18 120c4-28 22-42 42-42s38 14 42 42z" fill="#fff3e8"/></svg>',
).toString('base64')}`;
const rose = '/assets/tiktok-gifts/ae/rose.webp';
const lion = '/assets/tiktok-gifts/ae/lion.webp';
const ruleLook = { showName: true, nameSize: 28, messageSize: 22, avatarSize: 150, nameColor: '#ff0000', messageColor: '#ffffff', borderColor: '#ff0000', nameFont: 'Segoe UI', messageFont: 'Segoe UI' };

const cases = {
  en: {
    gift: { type: 'message', title: 'Layla', message: 'Thank you Layla for Rose!', avatarUrl: avatar, giftImageUrl: rose, style: ruleLook, position: 'bottom' },
    media: { type: 'media', title: 'Lion thanks', message: 'Omar sent a Lion x2', mediaUrl: lion, giftImageUrl: lion, style: { ...ruleLook, nameColor: '#ffd400', borderColor: '#ffd400' }, position: 'center' },
    styled: { type: 'message', title: 'NightOwl', message: 'NightOwl joined the squad', avatarUrl: avatar, style: { ...ruleLook, nameSize: 40, messageSize: 30, avatarSize: 110, nameColor: '#00e5ff', messageColor: '#fff6c2', borderColor: '#00e5ff' }, position: 'top' },
    preview: { type: 'message', title: 'KAVRO OBS test', message: 'Your local browser source is receiving overlays.', position: 'center' },
  },
  ar: {
    gift: { type: 'message', title: 'ليلى', message: 'شكراً ليلى على الوردة!', avatarUrl: avatar, giftImageUrl: rose, style: ruleLook, position: 'bottom' },
    media: { type: 'media', title: 'شكر الأسد', message: 'أرسل عمر أسداً ×2', mediaUrl: lion, giftImageUrl: lion, style: { ...ruleLook, nameColor: '#ffd400', borderColor: '#ffd400' }, position: 'center' },
    styled: { type: 'message', title: 'NightOwl', message: 'انضم NightOwl إلى الفريق', avatarUrl: avatar, style: { ...ruleLook, nameSize: 40, messageSize: 30, avatarSize: 110, nameColor: '#00e5ff', messageColor: '#fff6c2', borderColor: '#00e5ff' }, position: 'top' },
    preview: { type: 'message', title: 'اختبار KAVRO OBS', message: 'مصدر المتصفح المحلي يستقبل التراكبات.', position: 'center' },
  },
};

try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1920, height: 1080 });
  let n = 0;
  for (const locale of ['en', 'ar']) {
    await post('/mock/state', { locale });
    await page.goto(`${origin}/?overlay=1`);
    await page.locator('main.overlay-page').waitFor({ state: 'attached' });
    for (const [scene, background] of Object.entries(scenes)) {
      // The scene sits under the page, as OBS puts the browser source over the stream.
      await page.evaluate((bg) => {
        document.getElementById('scene')?.remove();
        const div = document.createElement('div');
        div.id = 'scene';
        div.style.cssText = `position:fixed;inset:0;z-index:-1;background:${bg}`;
        document.body.prepend(div);
      }, background);
      for (const [name, record] of Object.entries(cases[locale])) {
        await post('/mock/overlay', { overlay: { id: `shot-${++n}`, ...record } });
        await page.locator('.overlay-card').filter({ hasText: record.message.slice(0, 6) }).waitFor();
        // Past the entrance, with the pictures loaded.
        await page.waitForTimeout(1200);
        const file = `${prefix}overlay-card-${name}-${scene}-${locale}.png`;
        await page.screenshot({ path: join(out, file) });
        console.log(`saved ${file}`);
      }
    }
  }
  await post('/mock/overlay', { overlay: null });
} finally {
  await browser.close();
  await mock.stop();
}
