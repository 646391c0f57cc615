// The local speech and asset pages end to end: kavro-desktop (headless) signed in to the stand-in
// service. A setting changed on each page must still be there after the page is loaded again, and
// both pages are photographed in Arabic and English.
//
//   KAVRO_DESKTOP_BIN=build/host/kavro-desktop \
//   KAVRO_DEVSERVICE_BIN=build/tools/devservice/kavro-devservice \
//   node --test tests/e2e/local-pages.test.mjs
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

describe('local speech and asset pages', { skip }, () => {
  let dataDir;
  let browser;
  let service;
  let desktop;
  let origin;

  before(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'kavro-e2e-local-'));
    service = startProcess(devserviceBin, ['--port', '47900'], { ready: /listening on (\S+)/ });
    await service.ready;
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
    await service?.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  // Switches show the core's value, which comes back a moment after the click.
  const toggle = async (page, name, checked) => {
    const control = page.getByRole('switch', { name });
    await control.click();
    await page.waitForFunction(([el, want]) => el.checked === want, [await control.elementHandle(), checked]);
  };

  // The content scrolls inside the frame, so a tall window shows the whole page at once.
  const shot = async (page, name) => {
    const size = page.viewportSize();
    await page.setViewportSize({ width: size.width, height: 2000 });
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(ensureArtifactsDir(), `${name}.png`) });
    await page.setViewportSize(size);
  };

  test('speech settings: a role with its field, kept across a reload', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${origin}/#tts`);
    const top = page.getByRole('button', { name: ar['tts.role.top3'], exact: true });
    await top.click();
    await page.waitForFunction((el) => el.getAttribute('aria-pressed') === 'true', await top.elementHandle());
    const count = page.getByLabel(ar['tts.topCount']);
    await count.fill('5');
    await toggle(page, ar['tts.readEmojis'], true);
    // The custom command field shows only for its comment type.
    await page.getByRole('button', { name: ar['tts.commentType.custom'], exact: true }).click();
    await page.getByLabel(ar['tts.customCommand'], { exact: true }).waitFor();
    // Leave the field so the core's value shows, then load the page again.
    await page.getByRole('heading', { name: ar['tts.advanced'] }).click();
    await page.waitForTimeout(300);
    await page.reload();

    await page.getByLabel(ar['tts.topCount']).waitFor();
    assert.equal(await page.getByLabel(ar['tts.topCount']).inputValue(), '5');
    assert.equal(
      await page.getByRole('button', { name: ar['tts.role.top3'], exact: true }).getAttribute('aria-pressed'),
      'true',
    );
    assert.equal(await page.getByRole('switch', { name: ar['tts.readEmojis'] }).isChecked(), true);
    await shot(page, 'tts-page-ar');

    // The speech test is refused while speech is off.
    const testButton = page.getByRole('button', { name: ar['tts.test'] });
    assert.equal(await testButton.isEnabled(), true);
    await toggle(page, ar['tts.enableTitle'], false);
    await page.waitForFunction((el) => el.disabled, await testButton.elementHandle());
    await toggle(page, ar['tts.enableTitle'], true);
    await page.waitForFunction((el) => !el.disabled, await testButton.elementHandle());

    await page.getByRole('button', { name: ar['topbar.language'], exact: true }).click();
    await page.getByRole('button', { name: en['tts.test'] }).waitFor();
    await shot(page, 'tts-page-en');
    await page.getByRole('button', { name: en['topbar.language'], exact: true }).click();
    await page.getByRole('button', { name: ar['tts.test'] }).waitFor();
    await page.close();
  });

  test('asset library: an added link is listed, counted and kept across a reload', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${origin}/#assets`);
    await page.getByText(ar['assets.emptyHelp']).waitFor();
    // Nothing typed: nothing is added, and the notice says why, as an alert.
    await page.getByRole('button', { name: ar['assets.add'] }).click();
    await page.locator('.toast-region').getByRole('alert').filter({ hasText: ar['assets.missingUrl'] }).waitFor();
    assert.equal(await page.locator('.asset-row').count(), 0);
    await page.getByLabel(ar['assets.name'], { exact: true }).fill('Gift roar');
    await page.getByLabel(ar['assets.url'], { exact: true }).fill('https://example.com/roar.mp3');
    await page.getByRole('button', { name: ar['assets.add'] }).click();
    const row = page.locator('.asset-row');
    await row.first().waitFor();
    await page.getByLabel(ar['assets.type'], { exact: true }).selectOption('media');
    await page.getByLabel(ar['assets.url'], { exact: true }).fill('C:\\Media\\intro.mp4');
    await page.getByRole('button', { name: ar['assets.add'] }).click();
    await page.waitForFunction(() => document.querySelectorAll('.asset-row').length === 2);

    await page.reload();
    await row.nth(1).waitFor();
    assert.deepEqual(await row.locator('strong').allInnerTexts(), ['intro.mp4', 'Gift roar']);
    assert.equal(await row.nth(0).locator('code').innerText(), 'file:///C:/Media/intro.mp4');
    assert.match(await row.nth(1).innerText(), new RegExp(ar['assets.source.remote']));
    assert.match(await row.nth(0).innerText(), new RegExp(ar['assets.source.local']));
    await shot(page, 'assets-page-ar');

    await page.getByRole('button', { name: ar['topbar.language'], exact: true }).click();
    await page.getByRole('button', { name: en['assets.add'] }).waitFor();
    await shot(page, 'assets-page-en');

    // Testing a web link needs no host check and changes nothing; removing drops the row at once.
    await row.nth(1).getByRole('button', { name: en['assets.test'] }).click();
    await page.locator('.toast-region').getByRole('status').filter({ hasText: en['assets.testing'].replace('{name}', 'Gift roar') }).waitFor();
    await row.nth(0).getByRole('button', { name: en['assets.remove'] }).click();
    await page.waitForFunction(() => document.querySelectorAll('.asset-row').length === 1);
    await page.getByRole('button', { name: en['topbar.language'], exact: true }).click();
    await page.close();
  });
});
