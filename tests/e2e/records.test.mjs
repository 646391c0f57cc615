// The records pages end to end in browser preview (no native bridge): the sync page, the live
// archive on the web dashboard hub and the release page, in both languages, against kavro-desktop
// (headless) signed in to the stand-in service; and a settings backup that goes out through the
// clipboard and comes back through the page's own file chooser.
//
//   KAVRO_DESKTOP_BIN=build/host/kavro-desktop \
//   KAVRO_DEVSERVICE_BIN=build/tools/devservice/kavro-devservice \
//   node --test tests/e2e/records.test.mjs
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
const fill = (text, values) => text.replace(/\{(\w+)\}/g, (m, name) => (name in values ? String(values[name]) : m));
const serviceOrigin = 'http://127.0.0.1:47900';

describe('records pages in browser preview', { skip }, () => {
  let dataDir;
  let browser;
  let service;
  let desktop;
  let origin;
  let page;

  // The page's content as a whole (it scrolls inside the frame); the live overlay that the demo
  // rules put up is left out so it hides nothing.
  const shot = async (name) => {
    await page.setViewportSize({ width: 1180, height: 2000 });
    await page.waitForTimeout(300);
    await page.screenshot({
      path: join(ensureArtifactsDir(), `${name}.png`),
      style: '.overlay-layer { display: none !important; }',
    });
    await page.setViewportSize({ width: 1180, height: 780 });
  };
  const toggleLanguage = async (from) => {
    await page.getByRole('button', { name: from['topbar.language'], exact: true }).first().click();
  };
  const liveSteps = (count) => fetch(`${serviceOrigin}/__admin/live/step?count=${count}`, { method: 'POST' });

  before(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'kavro-e2e-records-'));
    service = startProcess(devserviceBin, ['--port', '47900'], { ready: /listening on (\S+)/ });
    await service.ready;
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

    // Two lives: one ended with a few events, one still open.
    await page.goto(`${origin}/#live-input`);
    for (const steps of [6, 3]) {
      await page.getByRole('button', { name: ar['live.startInput'] }).click({ timeout: 15000 });
      await liveSteps(steps);
      await page.waitForTimeout(3000);
      if (steps === 6) await page.getByRole('button', { name: ar['live.stopInput'] }).click();
    }
  });

  after(async () => {
    await browser?.close();
    await desktop?.stop();
    await service?.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  test('the sync page in both languages', async () => {
    await page.goto(`${origin}/#sync`);
    const panel = page.locator('main');
    await panel.locator('.panel-title', { hasText: ar['sync.title'] }).waitFor();
    await panel.getByText(ar['sync.backupTitle']).waitFor();
    await panel.getByText(ar['sync.diagnosticsHelp']).waitFor();
    assert.equal(await page.locator('.session-row').count(), 2);
    assert.equal(await page.locator('.log-row').count(), 5);
    assert.ok((await page.locator('.figure-value').first().innerText()).length > 0);
    await shot('records-sync-ar');

    await toggleLanguage(ar);
    await panel.locator('.panel-title', { hasText: en['sync.title'] }).waitFor();
    for (const key of ['sync.uploadPending', 'sync.copyDiagnostics', 'sync.saveDiagnostics', 'sync.exportSettings', 'sync.importSettings']) {
      await panel.getByRole('button', { name: en[key] }).waitFor();
    }
    await panel.getByText(en['sync.status.active']).first().waitFor();
    await shot('records-sync-en');

    // Without the bridge, saving diagnostics copies them and says where files can be saved.
    await panel.getByRole('button', { name: en['sync.saveDiagnostics'] }).click();
    await page.waitForFunction(() => window.__copied.length > 0);
    const bundleText = await page.evaluate(() => window.__copied.at(-1));
    const bundle = JSON.parse(bundleText);
    assert.equal(bundle.app.name, 'KAVRO Desktop Runtime');
    assert.equal(bundle.sessions.length, 2);
    // A bundle goes to support: the widget token shows masked, never whole.
    const { widgetToken } = await (await fetch(`${serviceOrigin}/__admin/state`)).json();
    assert.ok(!bundleText.includes(widgetToken));
    assert.equal(bundle.sessions[0].token, `${widgetToken.slice(0, 10)}...${widgetToken.slice(-6)}`);
    await panel.getByText('Diagnostics bundle copied to clipboard.').first().waitFor();
    await toggleLanguage(en);
  });

  test('the live archive on the web dashboard hub', async () => {
    await page.goto(`${origin}/#web-dashboard`);
    const archive = page.locator('.archive-list');
    await archive.waitFor();
    const lives = archive.getByRole('button');
    assert.equal(await lives.count(), 2);
    assert.match(await lives.nth(0).innerText(), new RegExp(fill(ar['archive.liveNumber'], { number: 2 }).replace('#', '\\#')));
    assert.equal(await lives.nth(0).getAttribute('aria-pressed'), 'true');
    await page.getByText(ar['archive.stillOpen']).waitFor();

    await lives.nth(1).click();
    await page.waitForFunction(() => document.querySelectorAll('.archive-entry')[1]?.getAttribute('aria-pressed') === 'true');
    await page.locator('.live-details').getByText(ar['archive.topSupporters']).waitFor();
    await shot('records-archive-ar');

    await toggleLanguage(ar);
    await page.locator('.live-details').getByText(en['archive.allActivity']).waitFor();
    assert.ok((await page.locator('.live-details .event-row').count()) > 0);
    await shot('records-archive-en');

    // Export in browser preview: the session and its summary on the clipboard.
    await page.getByRole('button', { name: en['archive.export'] }).click();
    await page.waitForFunction(() => window.__copied.some((text) => text.includes('seltavo.desktop.live-session')));
    const exported = await page.evaluate(() => window.__copied.findLast((text) => text.includes('seltavo.desktop.live-session')));
    const { widgetToken } = await (await fetch(`${serviceOrigin}/__admin/state`)).json();
    assert.ok(!exported.includes(widgetToken));
    await toggleLanguage(en);
  });

  test('the release page in both languages', async () => {
    await page.goto(`${origin}/#release`);
    await page.getByRole('heading', { name: ar['release.title'] }).waitFor();
    await page.getByText(ar['release.notRun']).waitFor();
    await page.getByText(ar['release.nativeRuntimePreview']).first().waitFor();
    await page.getByRole('button', { name: ar['release.checkUpdates'] }).click();
    await page.getByText(ar['release.current']).waitFor({ timeout: 10000 });
    await shot('records-release-ar');

    // A newer release for this platform: shown, but installing needs the packaged app.
    const manifest = {
      version: '0.1.14',
      notes: 'Faster start.',
      pub_date: '2026-01-01T10:00:00.000Z',
      platforms: {
        'linux-x86_64': { url: `${serviceOrigin}/uploads/desktop-releases/KAVRO-Desktop_0.1.14_amd64.run` },
        'windows-x86_64': { url: `${serviceOrigin}/uploads/desktop-releases/KAVRO-Desktop_0.1.14_x64-setup.exe` },
      },
    };
    await fetch(`${serviceOrigin}/__admin/release`, { method: 'POST', body: JSON.stringify(manifest) });
    await toggleLanguage(ar);
    await page.getByRole('button', { name: en['release.checkUpdates'] }).click();
    await page.getByText(en['release.available']).waitFor({ timeout: 10000 });
    await page.getByText(/Faster start\./).waitFor();
    await page.getByRole('button', { name: en['release.installUpdate'] }).click();
    await page.getByText(en['release.installUnavailable']).waitFor();
    await page.getByText('0.1.14').first().waitFor();
    await shot('records-release-en');
    await fetch(`${serviceOrigin}/__admin/release`, { method: 'DELETE' });
    await toggleLanguage(en);
  });

  test('a settings backup round-trips through the clipboard and the file chooser', async () => {
    await page.goto(`${origin}/#live-input`);
    const token = page.getByLabel(ar['live.token']);
    await token.waitFor();
    const original = await token.inputValue();
    assert.ok(original.length > 0, 'the synced widget token fills the field');

    await page.goto(`${origin}/#sync`);
    const copiedBefore = await page.evaluate(() => window.__copied.length);
    await page.getByRole('button', { name: ar['sync.exportSettings'] }).click();
    await page.waitForFunction((n) => window.__copied.length > n, copiedBefore);
    const backup = await page.evaluate(() => window.__copied.at(-1));
    assert.equal(JSON.parse(backup).settings.liveToken, original);

    await page.goto(`${origin}/#live-input`);
    await token.fill('kwt_changed_by_hand');
    await page.waitForTimeout(300);

    await page.goto(`${origin}/#sync`);
    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: ar['sync.importSettings'] }).click();
    await (await chooser).setFiles({ name: 'backup.json', mimeType: 'application/json', buffer: Buffer.from(backup) });
    await page.locator('.log-row').getByText('Desktop settings backup imported.').waitFor({ timeout: 10000 });

    // A file that is not a backup: the refusal in the status line and the log.
    const refused = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: ar['sync.importSettings'] }).click();
    await (await refused).setFiles({ name: 'notes.json', mimeType: 'application/json', buffer: Buffer.from('{"schema":"other"}') });
    await page.locator('.log-row.log-error').getByText(ar['message.settingsInvalid']).waitFor({ timeout: 10000 });

    await page.goto(`${origin}/#live-input`);
    await page.waitForFunction((el) => el.value !== 'kwt_changed_by_hand', await token.elementHandle());
    assert.equal(await token.inputValue(), original);
  });
});
