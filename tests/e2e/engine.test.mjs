// The engine page end to end: kavro-desktop (headless) signed in to the stand-in service. A rule
// is built in the editor with a gift from the library and a sound from the asset library, saved
// to the service and kept by the next sync, found by the search, tested into the overlay, then
// disabled and deleted. The page and the open editor are photographed in Arabic and English.
//
//   KAVRO_DESKTOP_BIN=build/host/kavro-desktop \
//   KAVRO_DEVSERVICE_BIN=build/tools/devservice/kavro-devservice \
//   node --test tests/e2e/engine.test.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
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
const service = 'http://127.0.0.1:47900';

const { en, ar } = loadDictionaries();

async function received() {
  const response = await fetch(`${service}/__admin/received`);
  return response.json();
}

/** Half a second of silence as a WAV file. */
function silentWav() {
  const rate = 8000;
  const samples = rate / 2;
  const wav = Buffer.alloc(44 + samples, 128);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + samples, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate, 28);
  wav.writeUInt16LE(1, 32);
  wav.writeUInt16LE(8, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(samples, 40);
  return wav;
}

const syncCount = async () => (await received()).requests.filter((r) => r.path === '/api/desktop/sync').length;

describe('engine page and rule editor', { skip }, () => {
  let dataDir;
  let browser;
  let devservice;
  let desktop;
  let origin;

  before(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'kavro-e2e-engine-'));
    devservice = startProcess(devserviceBin, ['--port', '47900'], { ready: /listening on (\S+)/ });
    await devservice.ready;
    const started = await startDesktop(desktopBin, dataDir);
    desktop = started.process;
    origin = started.origin;
    browser = await launchBrowser();
    const page = await browser.context.newPage();
    await openSignedIn(page, started);
    await page.close();
  });

  after(async () => {
    await browser?.close();
    await desktop?.stop();
    await devservice?.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  // The content scrolls inside the frame, so a tall window shows the whole page at once.
  const shot = async (page, name) => {
    const size = page.viewportSize();
    await page.setViewportSize({ width: size.width, height: 2200 });
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(ensureArtifactsDir(), `${name}.png`) });
    await page.setViewportSize(size);
  };

  test('a rule built in the editor is saved, kept by the next sync, tested, disabled and deleted', async () => {
    const page = await browser.context.newPage();
    const overlay = await browser.context.newPage();

    // A sound in the asset library, offered to the editor.
    const sound = join(dataDir, 'thanks.wav');
    writeFileSync(sound, silentWav());
    const soundUrl = `file://${sound}`;
    await page.goto(`${origin}/#assets`);
    await page.getByLabel(ar['assets.name'], { exact: true }).fill('Thanks sound');
    await page.getByLabel(ar['assets.url'], { exact: true }).fill(soundUrl);
    await page.getByRole('button', { name: ar['assets.add'] }).click();
    await page.locator('.asset-row').first().waitFor();

    await page.goto(`${origin}/#local-engine`);
    const add = page.getByRole('button', { name: ar['engine.addRule'] }).first();
    await add.click();
    // The dialog is titled by what it does: a new rule is "Create new action".
    const dialog = page.getByRole('dialog', { name: ar['engine.builderTitle'] });
    await dialog.waitFor();

    // Escape and the backdrop close it without saving; focus stays inside while it is open.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await add.click();
    await dialog.waitFor();
    for (let i = 0; i < 40; i += 1) await page.keyboard.press('Tab');
    assert.equal(await dialog.evaluate((el) => el.contains(document.activeElement)), true);
    await page.mouse.click(5, 5);
    await dialog.waitFor({ state: 'detached' });
    await add.click();
    await dialog.getByRole('button', { name: ar['engine.close'], exact: true }).waitFor();

    await dialog.getByLabel(ar['engine.actionName'], { exact: true }).fill('E2E rose thanks');
    await dialog.getByLabel(ar['engine.trigger'], { exact: true }).selectOption('specificGift');
    await dialog.getByLabel(ar['live.gift'], { exact: true }).fill('rose');
    const rose = dialog.locator('.engine-gift', { hasText: /^Rose/ }).first();
    await rose.click();
    await page.waitForFunction((el) => el.getAttribute('aria-pressed') === 'true', await rose.elementHandle());
    await dialog.locator('[data-group=outputs] [data-value=audio]').click();
    const audio = dialog.getByLabel(ar['engine.audioPath'], { exact: true });
    await audio.waitFor();
    assert.equal(await dialog.locator('datalist option').first().getAttribute('value'), soundUrl);
    await audio.fill(soundUrl);
    await dialog.getByRole('button', { name: '+' }).or(dialog.locator('.engine-display-toggle')).first().click();
    await dialog.getByLabel(ar['engine.avatarSize'], { exact: true }).waitFor();
    await shot(page, 'engine-editor-ar');
    // The backdrop takes every click outside the dialog; the language toggle is pressed directly.
    await page.getByRole('button', { name: ar['topbar.language'], exact: true }).dispatchEvent('click');
    await page.getByRole('dialog', { name: en['engine.builderTitle'] }).waitFor();
    await shot(page, 'engine-editor-en');
    await page.getByRole('button', { name: en['topbar.language'], exact: true }).dispatchEvent('click');
    await dialog.waitFor();

    const syncsBefore = await syncCount();
    await dialog.locator('.engine-dialog-foot').getByRole('button', { name: ar['engine.addRule'] }).click();
    await dialog.waitFor({ state: 'detached' });
    const row = page.locator('[data-rule^="desktop-rule-"]');
    await row.waitFor();
    assert.match(await row.innerText(), /E2E rose thanks/);

    // Sent to the service as the rule set, and still there after the next sync brought it back.
    const saved = (await received()).featureConfigs.filter((c) => c.featureKey === 'actions.rules').at(-1);
    const rule = saved.value.rules.find((r) => r.name === 'E2E rose thanks');
    assert.equal(rule.giftName, 'Rose');
    assert.deepEqual(rule.outputs, ['message', 'media', 'audio']);
    assert.equal(rule.audioName, soundUrl);
    const deadline = Date.now() + 30000;
    while ((await syncCount()) <= syncsBefore && Date.now() < deadline) await page.waitForTimeout(500);
    assert.ok((await syncCount()) > syncsBefore, 'no sync after the save');
    await page.waitForTimeout(500);
    await row.waitFor();

    // The search finds it; a search without matches shows the empty state.
    const search = page.getByRole('searchbox', { name: ar['engine.search'] });
    await search.fill('zzz-nothing');
    await page.getByText(ar['engine.noMatching']).waitFor();
    await search.fill('rose thanks');
    await row.waitFor();
    assert.equal(await page.locator('[data-rule]').count(), 1);

    // Its test shows in the overlay.
    await overlay.goto(`${origin}/?overlay=1`);
    await row.getByRole('button', { name: ar['engine.test'], exact: true }).click();
    const card = overlay.getByTestId('overlay-layer');
    await card.waitFor({ timeout: 10000 });
    assert.match(await card.innerText(), /E2E rose thanks/);
    // The job runs its five seconds and completes (the sound is a local file).
    await page.locator('.engine-history[data-status=completed]').first().waitFor({ timeout: 15000 });
    await card.waitFor({ state: 'detached', timeout: 10000 });
    await shot(page, 'engine-page-ar');
    await page.getByRole('button', { name: ar['topbar.language'], exact: true }).click();
    await page.getByRole('button', { name: en['engine.addRule'] }).first().waitFor();
    await shot(page, 'engine-page-en');
    await page.getByRole('button', { name: en['topbar.language'], exact: true }).click();

    await row.getByRole('button', { name: ar['engine.disableRule'], exact: true }).click();
    await row.getByRole('button', { name: ar['engine.enableRule'], exact: true }).waitFor();
    assert.equal(await row.getByRole('button', { name: ar['engine.test'], exact: true }).isDisabled(), true);
    await row.getByRole('button', { name: ar['engine.deleteRule'] }).click();
    await row.waitFor({ state: 'detached' });
    const last = (await received()).featureConfigs.filter((c) => c.featureKey === 'actions.rules').at(-1);
    assert.equal(last.value.rules.some((r) => r.name === 'E2E rose thanks'), false);
    await overlay.close();
    await page.close();
  });

  test('pause blocks tests and the key test; load tests fill the counters', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${origin}/#local-engine`);
    await search(page, '');
    await page.getByRole('button', { name: ar['engine.loadDemo'] }).click();
    await page.locator('[data-rule=local-audio]').waitFor();

    const armed = page.getByRole('switch', { name: ar['engine.armed'] });
    await armed.click();
    await page.getByRole('switch', { name: ar['engine.paused'] }).waitFor();
    assert.equal(await page.getByRole('button', { name: ar['engine.testKey'] }).isDisabled(), true);
    await page.locator('[data-rule=local-audio]').getByRole('button', { name: ar['engine.test'], exact: true }).click();
    await page.locator('.engine-history[data-status=blocked]').first().waitFor();
    await page.getByRole('switch', { name: ar['engine.paused'] }).click();
    await page.getByRole('switch', { name: ar['engine.armed'] }).waitFor();

    await page.getByRole('button', { name: ar['engine.heavySpam'] }).click();
    await page.locator('[data-attention=true]').waitFor();
    await page.getByTestId('page-scroll').getByRole('button', { name: ar['engine.clearQueue'] }).click();
    await page.close();
  });
});

async function search(page, text) {
  const box = page.getByRole('searchbox');
  await box.fill(text);
}
