// The social, challenges and settings pages end to end: kavro-desktop (headless) signed in to the
// stand-in service. The settings page saves the account to the service and shows what the next
// sync returns; refused, unreadable and unanswered saves keep the draft. Screenshots of the three
// pages in both languages go to artifacts/. A settings backup naming another server waits for the
// creator's answer, and the session never reaches that server.
//
//   KAVRO_DESKTOP_BIN=build/host/kavro-desktop \
//   KAVRO_DEVSERVICE_BIN=build/tools/devservice/kavro-devservice \
//   node --test tests/e2e/settings.test.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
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
const serviceOrigin = 'http://127.0.0.1:47900';
const widgetToken = 'kwt_e2e_settings_token';

async function admin(method, path, body) {
  const response = await fetch(serviceOrigin + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(response.ok, `${method} ${path}: ${response.status}`);
  return response.json();
}

describe('social, challenges and settings pages against the stand-in service', { skip }, () => {
  let dataDir;
  let browser;
  let service;
  let desktop;
  let origin;
  let page;

  async function show(id) {
    await page.goto(`${origin}/#${id}`);
    await page.locator('main .panel').first().waitFor();
  }
  const input = (id) => page.locator(`[data-field="${id}"] input`);
  const saveButton = () => page.locator('.settings-page .service-actions').last().locator('button').first();
  async function savedAccounts() {
    const received = await admin('GET', '/__admin/received');
    return received.featureConfigs.filter((entry) => entry.featureKey === 'settings.account');
  }

  before(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'kavro-e2e-settings-'));
    service = startProcess(
      devserviceBin,
      ['--port', '47900', '--manual-live', '--quiet', '--widget-token', widgetToken],
      { ready: /listening on (\S+)/ },
    );
    await service.ready;
    const started = await startDesktop(desktopBin, dataDir);
    desktop = started.process;
    origin = started.origin;
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await openSignedIn(page, started);
  });

  after(async () => {
    await browser?.close();
    await desktop?.stop();
    await service?.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  test('a saved account comes back with the next sync and the capture username follows', async () => {
    await show('settings');
    await page.waitForFunction(() => document.querySelector('[data-field="timezone"] input')?.value === 'UTC');
    await input('displayName').fill('Nora Live');
    await input('tiktokHandle').fill('@@nora.e2e ');
    await page.locator('[data-switch=betaFeatures] input').click();
    await page.locator('[data-switch=betaFeatures] input:checked').waitFor();
    await saveButton().click();
    await page.waitForFunction(() => document.querySelector('[data-field="tiktokHandle"] input')?.value === '@nora.e2e', null, { timeout: 15000 });

    const saves = await savedAccounts();
    assert.equal(saves.length, 1);
    assert.equal(saves[0].value.tiktokHandle, '@nora.e2e');
    assert.equal(saves[0].value.displayName, 'Nora Live');
    assert.equal(saves[0].value.preferences.betaFeatures, true);
    // The page shows what the service returned; the capture username takes the bare handle.
    await page.waitForFunction(() => [...document.querySelectorAll('input')].some((el) => el.value === 'nora.e2e'));
    assert.equal(await saveButton().isDisabled(), false);
  });

  test('refused, unreadable and unanswered saves show a clear error and keep the draft', async () => {
    await show('settings');
    await input('displayName').fill('Draft kept');
    await admin('POST', '/__admin/faults', {
      method: 'POST', path: '/api/feature-config', status: 409, times: 1, body: { ok: false, error: 'That handle is taken.' },
    });
    await saveButton().click();
    await page.locator('[data-error=settings]', { hasText: 'That handle is taken.' }).waitFor({ timeout: 15000 });
    assert.equal(await input('displayName').inputValue(), 'Draft kept');

    await admin('POST', '/__admin/faults', { method: 'POST', path: '/api/feature-config', status: 200, html: true, times: 1 });
    await saveButton().click();
    await page.locator('[data-error=settings]', { hasText: ar['message.settingsSaveFailed'] }).waitFor({ timeout: 15000 });
    // Neither answer was taken for a save.
    assert.equal((await savedAccounts()).length, 1);

    // A save that is never answered: "Saving..." and disabled until the client's limit ends it.
    await admin('POST', '/__admin/faults', { method: 'POST', path: '/api/feature-config', delayMs: 30000, times: 1 });
    await saveButton().click();
    await page.getByRole('button', { name: ar['settingsDesktop.saving'] }).waitFor();
    assert.equal(await saveButton().isDisabled(), true);
    // The client's limit reads as the plain sentence of an unreachable service (the raw text goes to the log).
    await page.locator('[data-error=settings]', { hasText: new RegExp(`timed out|could not be reached|${ar['service.unreachable']}`) }).waitFor({ timeout: 40000 });
    await page.getByRole('button', { name: ar['settingsDesktop.save'] }).waitFor();
    assert.equal(await saveButton().isDisabled(), false);
    assert.equal(await input('displayName').inputValue(), 'Draft kept');
    await admin('DELETE', '/__admin/faults');
  });

  test('the social controls change the preview at once; the challenges show the synced records', async () => {
    await show('social');
    const card = page.locator('.social-card');
    await card.locator('[data-entry=tiktok]').waitFor();
    assert.equal(await card.getAttribute('data-style'), 'neon');
    assert.equal(await card.locator('.social-entry').count(), 3);
    await page.locator('[data-group=style] [data-option=minimal]').click();
    await page.locator('.social-card[data-style=minimal]').waitFor();
    await page.locator('[data-switch=showIcons] input').click();
    await card.locator('[data-entry=tiktok] .social-badge', { hasText: /^T$/ }).waitFor();
    const current = page.locator('[data-design=current] .mirror-link');
    await page.waitForFunction(() => document.querySelector('[data-design=current] .mirror-link')?.textContent.includes('style=minimal'));
    assert.match(await current.innerText(), /layout=cards/);

    await show('challenges');
    await page.locator('[data-challenge=gift]').getByText('Falcons vs Wolves').first().waitFor();
    await page.locator('[data-challenge=coins]').getByText('8 rows - 60s').waitFor();
    // Team A's empty synced list keeps the two default gifts; team B has one.
    await page.locator('[data-challenge=teams]').getByText('2 gifts').waitFor();
    await page.locator('[data-challenge=teams]').getByText('1 gifts').waitFor();
  });

  test('screenshots of the three pages in Arabic and English', async () => {
    const out = ensureArtifactsDir();
    await page.setViewportSize({ width: 1180, height: 2000 });
    for (const locale of ['ar', 'en']) {
      for (const id of ['social', 'challenges', 'settings']) {
        await show(id);
        await page.waitForTimeout(800);
        await page.screenshot({ path: join(out, `settings-${id}-${locale}.png`) });
      }
      if (locale === 'ar') {
        await page.getByRole('button', { name: ar['topbar.language'], exact: true }).click();
        await page.getByRole('button', { name: en['runtime.syncNow'] }).first().waitFor();
      }
    }
    await page.setViewportSize({ width: 1180, height: 780 });
  });

  // Runs last: confirming the other server signs the app out.
  test('a backup naming another server asks first and never sends it the session', async () => {
    // Another loopback port stands for the backup's server and records every request.
    const seen = [];
    const recorder = createServer((request, response) => {
      let body = '';
      request.on('data', (chunk) => (body += chunk));
      request.on('end', () => {
        seen.push({ method: request.method, url: request.url, headers: request.headers, body });
        response.writeHead(401, { 'content-type': 'application/json' });
        response.end('{"error":"Unknown account."}');
      });
    });
    await new Promise((resolve) => recorder.listen(0, '127.0.0.1', resolve));
    const other = `http://127.0.0.1:${recorder.address().port}`;
    const backup = JSON.stringify({ schema: 'seltavo.desktop.settings', version: 1, settings: { baseUrl: other, liveToken: 'kwt_from_backup' } });
    const leaked = () => seen.filter((r) => r.headers.authorization || (r.url + r.body).includes(widgetToken));
    const importBackup = async () => {
      await show('settings');
      const chooser = page.waitForEvent('filechooser');
      await page.getByRole('button', { name: en['settingsDesktop.import'] }).click();
      await (await chooser).setFiles({ name: 'backup.json', mimeType: 'application/json', buffer: Buffer.from(backup) });
      const card = page.locator('[data-origin-change]');
      await card.locator('code', { hasText: other }).waitFor({ timeout: 10000 });
      return card;
    };
    try {
      // A backup whose settings is not an object is refused with its own sentence.
      await show('settings');
      const refused = page.waitForEvent('filechooser');
      await page.getByRole('button', { name: en['settingsDesktop.import'] }).click();
      const garbage = '{"schema":"seltavo.desktop.settings","settings":"garbage"}';
      await (await refused).setFiles({ name: 'bad.json', mimeType: 'application/json', buffer: Buffer.from(garbage) });
      await page.getByText(en['message.settingsNotObject']).first().waitFor({ timeout: 10000 });

      // Declined: the app stays on its server, signed in; nothing goes to the other one.
      let card = await importBackup();
      await page.setViewportSize({ width: 1180, height: 1400 });
      await page.screenshot({ path: join(ensureArtifactsDir(), 'settings-origin-change-en.png') });
      await page.setViewportSize({ width: 1180, height: 780 });
      await card.getByRole('button', { name: en['settingsDesktop.originKeep'] }).click();
      await card.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: en['runtime.syncNow'] }).first().click();
      await page.waitForTimeout(3000);
      assert.deepEqual(seen, []);
      assert.ok(await page.locator('.app-shell').isVisible());

      // Confirmed: signed out at once, then the sign-in goes to the new server, without the old
      // session or widget token.
      card = await importBackup();
      await card.getByRole('button', { name: en['settingsDesktop.originSwitch'] }).click();
      await page.locator('input[type=password]').waitFor({ timeout: 10000 });
      await page.waitForTimeout(3000);
      assert.deepEqual(leaked(), []);
      await page.locator('input[type=email]').fill('demo@kavro.local');
      await page.locator('input[type=password]').fill('kavro-demo');
      await page.locator('form button[type=submit]:not([disabled])').click();
      await page.getByText('Unknown account.').waitFor({ timeout: 10000 });
      assert.ok(seen.some((r) => r.method === 'POST' && r.url === '/api/auth/sign-in'));
      assert.deepEqual(leaked(), []);
    } finally {
      recorder.close();
    }
  });
});
