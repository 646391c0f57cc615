// The OBS page end to end: kavro-desktop (headless) signed in to the stand-in service, driving the
// fake OBS server over a real WebSocket.
//
//   KAVRO_DESKTOP_BIN=build/host/kavro-desktop \
//   KAVRO_DEVSERVICE_BIN=build/tools/devservice/kavro-devservice \
//   KAVRO_FAKE_OBS_BIN=build/tests/fakes/fake-obs \
//   node --test tests/e2e/obs.test.mjs
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromiumPath, ensureArtifactsDir, launchBrowser, repoRoot, startProcess } from './browser.mjs';

const desktopBin = process.env.KAVRO_DESKTOP_BIN;
const devserviceBin = process.env.KAVRO_DEVSERVICE_BIN;
const fakeObsBin = process.env.KAVRO_FAKE_OBS_BIN;
const skip = [desktopBin, devserviceBin, fakeObsBin].some((bin) => !bin || !existsSync(bin))
  ? 'set KAVRO_DESKTOP_BIN, KAVRO_DEVSERVICE_BIN and KAVRO_FAKE_OBS_BIN to built programs'
  : !existsSync(chromiumPath)
    ? `no chromium at ${chromiumPath}`
    : false;

const en = JSON.parse(readFileSync(join(repoRoot, 'locales/en.json'), 'utf8'));
const ar = { ...en, ...JSON.parse(readFileSync(join(repoRoot, 'locales/ar.json'), 'utf8')) };
const fill = (text, values) => text.replace(/\{(\w+)\}/g, (m, name) => (name in values ? String(values[name]) : m));

describe('OBS page against the fake OBS server', { skip }, () => {
  let dataDir;
  let browser;
  let obs;
  let service;
  let desktop;
  let origin;

  before(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'kavro-e2e-obs-'));
    // The page's default OBS address is ws://127.0.0.1:4455, where the fake listens.
    obs = startProcess(fakeObsBin, ['--port', '4455', '--scene', 'Live Scene', '--scene', 'BRB'], {
      ready: /listening on ws:/,
    });
    service = startProcess(devserviceBin, ['--port', '47900'], { ready: /listening on (\S+)/ });
    await Promise.all([obs.ready, service.ready]);
    desktop = startProcess(desktopBin, [], {
      env: { KAVRO_HEADLESS: '1', KAVRO_DATA_DIR: dataDir },
      ready: /(http:\/\/127\.0\.0\.1:\d+)\/session\?code=\S+/,
    });
    const match = await desktop.ready;
    origin = match[1];
    browser = await launchBrowser();
    const page = await browser.context.newPage();
    await page.goto(match[0]);
    await page.waitForURL(`${origin}/**`);
    await page.locator('input[type=email]').fill('demo@kavro.local');
    await page.locator('input[type=password]').fill('kavro-demo');
    await page.locator('form button[type=submit]:not([disabled])').click();
    await page.locator('.app-shell').waitFor({ timeout: 15000 });
    await page.close();
  });

  after(async () => {
    await browser?.close();
    await desktop?.stop();
    await service?.stop();
    await obs?.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  test('connect, pick a scene, create then update the browser source, in both languages', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${origin}/#obs`);
    const statusLine = page.locator('.obs-status-line');

    await page.getByRole('button', { name: ar['obs.connect'] }).click();
    const scene = page.locator('.obs-scenes').getByRole('button', { name: 'Live Scene' });
    await scene.waitFor({ timeout: 10000 });
    await scene.click();
    const sceneField = page.getByLabel(ar['obs.scene']);
    await page.waitForFunction((el) => el.value === 'Live Scene', await sceneField.elementHandle());

    const createOrUpdate = page.getByRole('button', { name: ar['obs.createUpdateSource'] });
    await createOrUpdate.click();
    await statusLine
      .getByText(fill(ar['obs.sourceResult'], { result: ar['obs.result.created'] }))
      .waitFor({ timeout: 10000 });
    await createOrUpdate.click();
    await statusLine
      .getByText(fill(ar['obs.sourceResult'], { result: ar['obs.result.updated'] }))
      .waitFor({ timeout: 10000 });
    await page.screenshot({ path: join(ensureArtifactsDir(), 'obs-page-ar.png') });

    // The same page in English: the language toggle of the top bar names the other language.
    await page.getByRole('button', { name: ar['topbar.language'], exact: true }).click();
    await page.getByRole('button', { name: en['obs.createUpdateSource'] }).waitFor();
    assert.equal(
      await statusLine.innerText(),
      fill(en['obs.sourceResult'], { result: en['obs.result.updated'] }),
    );
    await page.screenshot({ path: join(ensureArtifactsDir(), 'obs-page-en.png') });
    await page.close();
  });
});
