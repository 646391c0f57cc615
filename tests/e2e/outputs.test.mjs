// The outputs of live actions end to end: kavro-desktop (headless) signed in to the stand-in
// service, a rule set with overlay, media, sound, speech, keyboard and control outputs, events fed
// through the live input page's simulator. Checks the overlay in the main window and on the OBS
// overlay page (local files through /media links), the sound and speech effects the page gets and
// answers, the key event without the desktop host, and the control command the service receives.
//
//   KAVRO_DESKTOP_BIN=build/host/kavro-desktop \
//   KAVRO_DEVSERVICE_BIN=build/tools/devservice/kavro-devservice \
//   node --test tests/e2e/outputs.test.mjs
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  appSkipReason,
  ensureArtifactsDir,
  launchBrowser,
  openSignedIn,
  repoRoot,
  startDesktop,
  startProcess,
} from './browser.mjs';

const desktopBin = process.env.KAVRO_DESKTOP_BIN;
const devserviceBin = process.env.KAVRO_DEVSERVICE_BIN;
const skip = appSkipReason(desktopBin, devserviceBin);

const ar = {
  ...JSON.parse(readFileSync(join(repoRoot, 'locales/en.json'), 'utf8')),
  ...JSON.parse(readFileSync(join(repoRoot, 'locales/ar.json'), 'utf8')),
};
const service = 'http://127.0.0.1:47900';

/** Half a second of silence as a WAV file. */
function silentWav() {
  const rate = 8000;
  const samples = rate / 2;
  const wav = Buffer.alloc(44 + samples, 128);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + samples, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20); // PCM
  wav.writeUInt16LE(1, 22); // mono
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate, 28);
  wav.writeUInt16LE(1, 32);
  wav.writeUInt16LE(8, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(samples, 40);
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

function rules(files) {
  const base = { enabled: true, screen: 'screen-1', groupId: 'none' };
  return [
    { ...base, id: 'e2e-gift', name: 'Gift media', trigger: 'specificGift', giftName: 'Rose',
      outputs: ['message', 'media', 'audio'], messageText: 'Thank you {user} for {gift}',
      mediaName: `file://${files.picture}`, audioName: `file://${files.sound}`, volume: 50, duration: 4, position: 'top' },
    { ...base, id: 'e2e-speech', name: 'Comment speech', trigger: 'specificComment', commentText: '.say hi',
      outputs: ['message', 'tts'], messageText: '{user} says {comment}', volume: 40, duration: 1 },
    { ...base, id: 'e2e-key', name: 'Key press', trigger: 'specificComment', commentText: '.key',
      outputs: ['keyboard'], keyboardKey: 'F13', duration: 1 },
    { ...base, id: 'e2e-control', name: 'Likes control', trigger: 'specificComment', commentText: '.likes',
      outputs: ['message', 'control'], messageText: 'Adding likes for {user}', controlCommand: 'addLikes',
      controlAmount: 25.9, duration: 1, position: 'bottom' },
  ];
}

describe('action outputs in the window, on the overlay page and at the service', { skip }, () => {
  let dataDir;
  let filesDir;
  let browser;
  let serviceProcess;
  let desktop;
  let origin;
  let page;
  const effects = []; // effect messages the main window received
  const answers = new Map(); // effect id → the window's effectDone

  before(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'kavro-e2e-outputs-'));
    filesDir = mkdtempSync(join(tmpdir(), 'kavro-e2e-media-'));
    const files = { picture: join(filesDir, 'gift picture.png'), sound: join(filesDir, 'chime.wav') };
    copyFileSync(join(repoRoot, 'ui/public/assets/brand/kavro-app-icon.png'), files.picture);
    writeFileSync(files.sound, silentWav());

    serviceProcess = startProcess(devserviceBin, ['--port', '47900'], { ready: /listening on (\S+)/ });
    await serviceProcess.ready;
    // The account's rule set, as the dashboard would have saved it; the app syncs it at sign-in.
    const { sessionToken } = await serviceCall('/api/auth/sign-in', {
      method: 'POST',
      body: { email: 'demo@kavro.local', password: 'kavro-demo' },
    });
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
          rules: rules(files),
        },
      },
    });

    const started = await startDesktop(desktopBin, dataDir);
    desktop = started.process;
    origin = started.origin;
    browser = await launchBrowser();
    page = await browser.context.newPage();
    page.on('websocket', (socket) => {
      if (!socket.url().endsWith('/control')) return;
      socket.on('framereceived', ({ payload }) => {
        const message = JSON.parse(String(payload));
        if (message.type === 'effect') effects.push(message);
      });
      socket.on('framesent', ({ payload }) => {
        const message = JSON.parse(String(payload));
        if (message.type === 'effectDone') answers.set(message.id, message);
      });
    });
    await openSignedIn(page, started);
    await page.evaluate(() => {
      window.keysSeen = [];
      for (const type of ['keydown', 'keyup']) window.addEventListener(type, (e) => window.keysSeen.push(`${e.type}:${e.key}`));
    });
    await page.evaluate(() => (location.hash = '#live-connect'));
    await page.getByRole('button', { name: ar['live.simulate'] }).waitFor();
  });

  after(async () => {
    await browser?.close();
    await desktop?.stop();
    await serviceProcess?.stop();
    rmSync(dataDir, { recursive: true, force: true });
    rmSync(filesDir, { recursive: true, force: true });
  });

  async function simulate(fields) {
    for (const [label, value] of fields) {
      const field = page.getByLabel(label, { exact: true });
      if ((await field.evaluate((el) => el.tagName)) === 'SELECT') await field.selectOption(value);
      else await field.fill(value);
      await field.press('Tab').catch(() => undefined);
    }
    await page.getByRole('button', { name: ar['live.simulate'] }).click();
  }

  const waitFor = async (what, check, timeout = 10000) => {
    const end = Date.now() + timeout;
    for (;;) {
      const value = await check();
      if (value) return value;
      if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  };

  test('a gift shows the media card with its local picture in both viewers and plays the sound', async () => {
    const overlayPage = await browser.context.newPage();
    await overlayPage.goto(`${origin}/?overlay=1`);

    await simulate([
      [ar['live.event'], 'gift'],
      [ar['live.username'], 'sara'],
      [ar['live.gift'], 'Rose'],
    ]);
    for (const viewer of [page, overlayPage]) {
      const card = viewer.getByTestId('overlay-layer');
      await card.waitFor({ timeout: 10000 });
      assert.equal(await card.getAttribute('data-position'), 'top');
      assert.equal(await card.locator('.overlay-title').innerText(), 'Gift media');
      assert.equal(await card.locator('.overlay-message').innerText(), 'Thank you sara for Rose');
      const picture = card.locator('img.overlay-media');
      assert.match(await picture.getAttribute('src'), new RegExp(`^${origin}/media/[0-9a-f]{32}\\.png$`));
      await viewer.waitForFunction((img) => img.complete && img.naturalWidth > 0, await picture.elementHandle());
      const name = viewer === page ? 'window' : 'overlay-page';
      await viewer.screenshot({ path: join(ensureArtifactsDir(), `outputs-${name}-media.png`) });
    }

    const sound = await waitFor('the sound effect', () => effects.find((e) => e.effect === 'audio.play'));
    assert.match(sound.args.url, new RegExp(`^${origin}/media/[0-9a-f]{32}\\.wav$`));
    assert.equal(sound.args.volume, 0.5);
    const served = await fetch(sound.args.url, { headers: { Range: 'bytes=0-3' } });
    assert.equal(served.status, 206);
    assert.equal(served.headers.get('content-type'), 'audio/wav');
    assert.equal(await served.text(), 'RIFF');

    // The window answers once the sound has ended, and the card goes when the job ends.
    const answer = await waitFor('the end of the sound', () => answers.get(sound.id), 16000);
    assert.equal(answer.ok, true, answer.message);
    for (const viewer of [page, overlayPage]) {
      await viewer.getByTestId('overlay-layer').waitFor({ state: 'detached', timeout: 16000 });
    }
    await overlayPage.close();
  });

  test('a comment is spoken with the rule volume, and a key reaches the window without the host', async () => {
    await simulate([
      [ar['live.event'], 'comment'],
      [ar['live.username'], 'omar'],
      [ar['live.comment'], '.say hi'],
    ]);
    const speech = await waitFor('the speech effect', () => effects.find((e) => e.effect === 'speech.speak'));
    assert.equal(speech.args.text, '.say hi');
    assert.equal(speech.args.volume, 0.4);
    assert.equal(speech.args.rate, 1);
    await page.getByTestId('overlay-layer').getByText('omar says .say hi').waitFor({ timeout: 10000 });
    await page.screenshot({ path: join(ensureArtifactsDir(), 'outputs-window-message.png') });

    await simulate([[ar['live.comment'], '.key']]);
    await waitFor('the key event', async () => {
      const keys = await page.evaluate(() => window.keysSeen);
      return keys.includes('keydown:F13') && keys.includes('keyup:F13');
    });
  });

  test('a control rule posts its command to the service', async () => {
    await simulate([[ar['live.comment'], '.likes']]);
    const control = await waitFor('the control command', async () => {
      const received = await serviceCall('/__admin/received');
      return received.controls.find((c) => c.username === 'omar');
    });
    assert.equal(control.command, 'addLikes');
    assert.equal(control.amount, 25);
    assert.equal(control.team, 'a');
    assert.equal(control.comment, '.likes');
  });
});
