// Sound and speech on the OBS overlay page: kavro-desktop (headless) signed in to the stand-in
// service, a gift rule with a sound and a comment rule with speech, events fed through the live
// input page's simulator. With "Where sounds play" on the OBS overlay, the overlay page (chromium
// with autoplay allowed, as OBS's browser source runs) plays the sound and the speech the core
// rendered, and the jobs end on its answers; without an overlay page this PC plays instead, and
// "Both" plays in both places.
//
//   KAVRO_DESKTOP_BIN=build/host/kavro-desktop \
//   KAVRO_DEVSERVICE_BIN=build/tools/devservice/kavro-devservice \
//   node --test tests/e2e/overlay-sound.test.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { appSkipReason, ensureArtifactsDir, launchBrowser, openSignedIn, repoRoot, startDesktop, startProcess } from './browser.mjs';

const desktopBin = process.env.KAVRO_DESKTOP_BIN;
const devserviceBin = process.env.KAVRO_DEVSERVICE_BIN;
const skip = appSkipReason(desktopBin, devserviceBin);

const ar = {
  ...JSON.parse(readFileSync(join(repoRoot, 'locales/en.json'), 'utf8')),
  ...JSON.parse(readFileSync(join(repoRoot, 'locales/ar.json'), 'utf8')),
};
const service = 'http://127.0.0.1:47900';

/** A third of a second of a 440 Hz tone as a WAV file (audible, so its playback is real). */
function toneWav() {
  const rate = 8000;
  const samples = Math.round(rate / 3);
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) wav.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return wav;
}

async function serviceCall(path, { method = 'GET', token, body } = {}) {
  const response = await fetch(service + path, {
    method,
    headers: {
      ...(body ? { 'Content-Type': 'application/json' } : {}),
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: body ? JSON.stringify(body) : undefined,
  });
  const json = await response.json();
  assert.ok(response.ok, `${path}: ${JSON.stringify(json)}`);
  return json;
}

/** Effect messages a page's socket received and the answers it sent, by effect id. */
function watchEffects(page, path) {
  const seen = { effects: [], answers: new Map() };
  page.on('websocket', (socket) => {
    if (new URL(socket.url()).pathname !== path) return;
    socket.on('framereceived', ({ payload }) => {
      const message = JSON.parse(String(payload));
      if (message.type === 'effect') seen.effects.push(message);
    });
    socket.on('framesent', ({ payload }) => {
      const message = JSON.parse(String(payload));
      if (message.type === 'effectDone') seen.answers.set(message.id, message);
    });
  });
  return seen;
}

const waitFor = async (what, check, timeout = 15000) => {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
};

describe('sound and speech on the OBS overlay page', { skip }, () => {
  let dataDir;
  let filesDir;
  let browser;
  let serviceProcess;
  let desktop;
  let origin;
  let overlayUrl;
  let page;
  let windowSeen;

  before(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'kavro-e2e-overlay-sound-'));
    filesDir = mkdtempSync(join(tmpdir(), 'kavro-e2e-tone-'));
    const sound = join(filesDir, 'tone.wav');
    writeFileSync(sound, toneWav());

    serviceProcess = startProcess(devserviceBin, ['--port', '47900'], { ready: /listening on (\S+)/ });
    await serviceProcess.ready;
    const { sessionToken } = await serviceCall('/api/auth/sign-in', {
      method: 'POST',
      body: { email: 'demo@kavro.local', password: 'kavro-demo' },
    });
    const base = { enabled: true, screen: 'screen-1', groupId: 'none', duration: 1 };
    await serviceCall('/api/feature-config', {
      method: 'POST',
      token: sessionToken,
      body: {
        featureKey: 'actions.rules',
        value: {
          allEnabled: true,
          groups: [],
          countryRecords: [],
          screens: [{ id: 'screen-1', number: 1, maxQueue: 10, online: true }],
          rules: [
            { ...base, id: 'gift-sound', name: 'Gift sound', trigger: 'specificGift', giftName: 'Rose',
              outputs: ['message', 'audio'], messageText: 'Rose from {user}', audioName: `file://${sound}`, volume: 60 },
            { ...base, id: 'comment-speech', name: 'Comment speech', trigger: 'specificComment', commentText: '.say hi',
              outputs: ['message', 'tts'], messageText: '{user} says {comment}', volume: 70 },
          ],
        },
      },
    });

    const started = await startDesktop(desktopBin, dataDir);
    desktop = started.process;
    origin = started.origin;
    overlayUrl = started.overlayUrl;
    browser = await launchBrowser({ args: ['--autoplay-policy=no-user-gesture-required'] });
    page = await browser.context.newPage();
    windowSeen = watchEffects(page, '/control');
    await openSignedIn(page, started);
  });

  after(async () => {
    await browser?.close();
    await desktop?.stop();
    await serviceProcess?.stop();
    rmSync(dataDir, { recursive: true, force: true });
    rmSync(filesDir, { recursive: true, force: true });
  });

  async function choosePlace(key) {
    await page.evaluate(() => (location.hash = '#tts'));
    const button = page.locator('[data-group="soundOutput"]').getByRole('button', { name: ar[key], exact: true });
    await button.click();
    await waitFor(`${key} chosen`, async () => (await button.getAttribute('aria-pressed')) === 'true');
  }

  async function simulate(fields) {
    await page.evaluate(() => (location.hash = '#live-connect'));
    await page.getByRole('button', { name: ar['live.simulate'] }).waitFor();
    for (const [label, value] of fields) {
      const field = page.getByLabel(label, { exact: true });
      if ((await field.evaluate((el) => el.tagName)) === 'SELECT') await field.selectOption(value);
      else await field.fill(value);
      await field.press('Tab').catch(() => undefined);
    }
    await page.getByRole('button', { name: ar['live.simulate'] }).click();
  }

  const gift = (user) => simulate([[ar['live.event'], 'gift'], [ar['live.username'], user], [ar['live.gift'], 'Rose']]);
  const comment = (user) => simulate([[ar['live.event'], 'comment'], [ar['live.username'], user], [ar['live.comment'], '.say hi']]);

  async function openOverlay(url = overlayUrl) {
    const overlay = await browser.context.newPage();
    const seen = watchEffects(overlay, '/overlay');
    // What the page's media elements did, as a listener on the document sees it.
    await overlay.addInitScript(() => {
      window.mediaEvents = [];
      const original = window.Audio;
      window.Audio = function (url) {
        const audio = new original(url);
        for (const type of ['playing', 'ended', 'error']) audio.addEventListener(type, () => window.mediaEvents.push(`${type}:${url}`));
        return audio;
      };
    });
    await overlay.goto(url);
    return { overlay, seen };
  }

  test('with "OBS overlay" the overlay page alone plays the gift sound and the spoken comment', async () => {
    await choosePlace('tts.soundOutput.overlay');
    const { overlay, seen } = await openOverlay();
    await overlay.waitForFunction(() => document.querySelector('.overlay-page') !== null);
    // A newer page without the key (a tab, another program) shows the cards and gets no sound.
    const { overlay: anonymous, seen: anonymousSeen } = await openOverlay(`${origin}/?overlay=1`);
    await anonymous.waitForFunction(() => document.querySelector('.overlay-page') !== null);
    // The core hears the overlay page connect before the event comes.
    await new Promise((resolve) => setTimeout(resolve, 500));
    const windowBefore = windowSeen.effects.length;

    await gift('sara');
    const sound = await waitFor('the sound on the overlay page', () => seen.effects.find((e) => e.effect === 'audio.play'));
    assert.match(sound.args.url, new RegExp(`^${origin}/media/[0-9a-f]{32}\\.wav$`));
    assert.equal(sound.args.volume, 0.6);
    const played = await waitFor('the sound to end', () => seen.answers.get(sound.id));
    assert.equal(played.ok, true, played.message);
    const events = await overlay.evaluate(() => window.mediaEvents);
    assert.ok(events.includes(`playing:${sound.args.url}`), events.join(', '));
    assert.ok(events.includes(`ended:${sound.args.url}`), events.join(', '));

    await comment('omar');
    const speech = await waitFor('the speech on the overlay page', () => seen.effects.find((e) => e.effect === 'speech.play'));
    assert.match(speech.args.url, new RegExp(`^${origin}/media/[0-9a-f]{32}\\.wav\\?key=[0-9a-f]{48}$`));
    const spoken = await waitFor('the speech to end', () => seen.answers.get(speech.id));
    assert.equal(spoken.ok, true, spoken.message);
    const speechEvents = await overlay.evaluate(() => window.mediaEvents);
    assert.ok(speechEvents.includes(`ended:${speech.args.url}`), speechEvents.join(', '));
    // The clip went to the page once: asked again (or without the key) it is refused.
    assert.equal((await fetch(speech.args.url)).status, 404);
    assert.equal((await fetch(speech.args.url.replace(/\?.*$/, ''))).status, 404);
    assert.deepEqual(anonymousSeen.effects, []);
    await anonymous.close();

    // The window played and spoke nothing of it.
    const windowSounds = windowSeen.effects.slice(windowBefore).filter((e) => ['audio.play', 'speech.speak'].includes(e.effect));
    assert.deepEqual(windowSounds, []);
    await overlay.screenshot({ path: join(ensureArtifactsDir(), 'overlay-sound-overlay-page.png') });
    await overlay.close();
  });

  test('without an overlay page the window plays the sound instead', async () => {
    await new Promise((resolve) => setTimeout(resolve, 300));
    const before = windowSeen.effects.length;
    await gift('lina');
    const sound = await waitFor('the sound in the window', () =>
      windowSeen.effects.slice(before).find((e) => e.effect === 'audio.play'),
    );
    const answer = await waitFor('the window to answer', () => windowSeen.answers.get(sound.id));
    assert.equal(answer.ok, true, answer.message);
  });

  test('"Both" plays in the window and on the overlay page', async () => {
    await choosePlace('tts.soundOutput.both');
    const { overlay, seen } = await openOverlay();
    await new Promise((resolve) => setTimeout(resolve, 500));
    const before = windowSeen.effects.length;
    await gift('nour');
    const onOverlay = await waitFor('the sound on the overlay page', () => seen.effects.find((e) => e.effect === 'audio.play'));
    const inWindow = await waitFor('the sound in the window', () =>
      windowSeen.effects.slice(before).find((e) => e.effect === 'audio.play'),
    );
    assert.equal(onOverlay.args.url, inWindow.args.url);
    assert.equal((await waitFor('the overlay answer', () => seen.answers.get(onOverlay.id))).ok, true);
    assert.equal((await waitFor('the window answer', () => windowSeen.answers.get(inWindow.id))).ok, true);
    await overlay.close();
    await choosePlace('tts.soundOutput.pc');
  });
});
