// The soak: kavro-desktop headless against the stand-in service with a heavy simulated live, while
// the stand-in fails every endpoint the app calls in turn (500s, HTML pages, dropped connections,
// hung and slow answers) and the app is killed with SIGKILL at random moments and restarted on the
// same data folder. It prints figures and asserts only what must hold: no event lost once the app
// is back, none counted twice, a store that reads back whole, and no crash.
//
//   KAVRO_DESKTOP_BIN=build/host/kavro-desktop \
//   KAVRO_DEVSERVICE_BIN=build/tools/devservice/kavro-devservice \
//   node tests/soak/soak.mjs --seconds 600
//
// How events are accounted. The live session record keeps the newest activity item the app
// delivered (`lastActivityId`, written with the event's count), and a restarted app takes up the
// live after it: what the stand-in sent after the last poll before a kill, while the app was down
// or while it was starting is delivered late by the first snapshot (counted in the record's
// `lateEvents`), as far as that snapshot still holds it and within the late bounds (the newest
// 200, at most 2 minutes old); the rest is not delivered and printed apart. Within one run of the
// app, every event must be counted exactly once in the active live session record: the run's
// event ids (item ids of the stand-in, one growing sequence) form one unbroken range that starts
// after the previous run's last, and the session's `events` grew by exactly that range's length.
// The record keeps the newest 250 events only, so the head of each run is read from the store
// while the run is young.
import { execFile } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';
import {
  launchBrowser,
  loadDictionaries,
  openSignedIn,
  signInThroughForm,
  startDesktop,
  startProcess,
} from '../e2e/browser.mjs';

const execFileAsync = promisify(execFile);
// The stand-in's snapshot keeps this many items: half a minute of the heavy live, more than the
// longest a hung snapshot call and the poller's back-off keep the app from looking (a few 8 s
// time limits and waits), so an item never falls out before the app could see it.
const recentActivity = 1500;

// --- Options ------------------------------------------------------------------------------------

function parseArgs(argv) {
  const options = { seconds: 600, rate: 50, seed: 1, kills: 0, keepData: false };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const value = () => {
      const next = argv[++i];
      if (next === undefined) throw new Error(`${arg} needs a value`);
      return next;
    };
    if (arg === '--seconds') options.seconds = Number(value());
    else if (arg === '--rate') options.rate = Number(value());
    else if (arg === '--seed') options.seed = Number(value());
    else if (arg === '--kills') options.kills = Number(value());
    else if (arg === '--keep-data') options.keepData = true;
    else if (arg === '--help' || arg === '-h') options.help = true;
    else throw new Error(`unknown option ${arg}`);
  }
  for (const key of ['seconds', 'rate', 'seed', 'kills']) {
    if (!Number.isFinite(options[key]) || options[key] < 0) throw new Error(`--${key} needs a number`);
  }
  if (options.seconds < 20) throw new Error('--seconds needs at least 20');
  if (options.rate <= 0 || options.rate > 500) throw new Error('--rate needs 1 to 500 events/s');
  // At least 30 kills in ten minutes, scaled with the duration.
  if (!options.kills) options.kills = Math.max(2, Math.floor(options.seconds / 20));
  return options;
}

const usage = `Usage: scripts/soak [--seconds N] [--rate EVENTS_PER_S] [--kills N] [--seed N] [--keep-data]
  --seconds N   how long the app is killed and restarted under faults (default 600)
  --rate N      simulated live events per second (default 50)
  --kills N     how many SIGKILLs at least (default: one per 20 s, at least 2)
  --seed N      seed of the stand-in's live and of the kill and fault timing (default 1)
  --keep-data   keep the data folder and print where it is`;

// --- Small helpers ------------------------------------------------------------------------------

// Seeded, so a run's kill moments and fault order can be repeated.
function random(seed) {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 4294967296;
  };
}

const failures = [];
function fail(text) {
  failures.push(text);
  log(`FAULT: ${text}`);
}

const started = Date.now();
function log(text) {
  const at = ((Date.now() - started) / 1000).toFixed(1).padStart(6);
  process.stdout.write(`[soak ${at}s] ${text}\n`);
}

// An event's id names the stand-in item behind it: "activity-N" for the activity list, and
// "alert-N", "comment-N", "join-N" for the newest records that a first look delivers.
function eventOf(id) {
  const match = /^(activity|alert|comment|join)-(\d+)$/.exec(String(id ?? ''));
  return match ? { kind: match[1], n: Number(match[2]) } : { kind: null, n: null };
}

function rssKiB(pid) {
  try {
    const match = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return match ? Number(match[1]) : null;
  } catch {
    return null;
  }
}

function percentile(values, p) {
  if (!values.length) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

// --- The store, read from outside -----------------------------------------------------------------

const keys = {
  server: 'seltavo.desktop.server.v1',
  logs: 'seltavo.desktop.logs.v1',
  sessions: 'seltavo.desktop.liveSessions.v1',
  active: 'seltavo.desktop.liveSession.active.v1',
  activeRecord: 'seltavo.desktop.liveSession.activeRecord.v1',
};
// Values that are JSON, with the shape of their top level; every other key holds plain text.
const jsonKeys = {
  'seltavo.desktop.session.v1': 'object',
  'seltavo.desktop.actionsConfig.v1': 'object',
  'seltavo.desktop.ttsSettings.v1': 'object',
  'seltavo.desktop.overlay.v1': 'object',
  'seltavo.desktop.localAssets.v1': 'array',
  [keys.logs]: 'array',
  [keys.sessions]: 'array',
  [keys.activeRecord]: 'object',
};

async function sqlite(file, sql, { readonly = true } = {}) {
  const args = [...(readonly ? ['-readonly'] : []), '-json', '-cmd', '.timeout 2000', file, sql];
  const { stdout } = await execFileAsync('sqlite3', args, { maxBuffer: 256 * 1024 * 1024 });
  return stdout.trim() ? JSON.parse(stdout) : [];
}

async function readKeys(file, names) {
  const list = names.map((name) => `'${name.replaceAll("'", "''")}'`).join(',');
  const rows = await sqlite(file, `SELECT key, value FROM kv WHERE key IN (${list})`);
  return Object.fromEntries(rows.map((row) => [row.key, row.value]));
}

// A copy of the files of a stopped app, so reading never recovers or checkpoints the app's own WAL.
function copyStore(dataDir) {
  const into = mkdtempSync(join(tmpdir(), 'kavro-soak-store-'));
  for (const suffix of ['', '-wal']) {
    const from = join(dataDir, `storage.sqlite3${suffix}`);
    if (existsSync(from)) copyFileSync(from, join(into, `storage.sqlite3${suffix}`));
  }
  return { file: join(into, 'storage.sqlite3'), dispose: () => rmSync(into, { recursive: true, force: true }) };
}

// The live session as the app last stored it: the active one (its record of the last event when
// that record is the active one, else its entry in the archive), or, once ended, the archive's
// entry with the id `endedId`.
function storedSession(values, endedId) {
  const id = values[keys.active] || endedId;
  if (!id) return null;
  if (values[keys.active]) {
    try {
      const record = values[keys.activeRecord] ? JSON.parse(values[keys.activeRecord]) : null;
      if (record && record.id === id) return record;
    } catch {
      // An unreadable record shows up in the integrity check.
    }
  }
  try {
    return (JSON.parse(values[keys.sessions] ?? '[]') ?? []).find((s) => s?.id === id) ?? null;
  } catch {
    return null;
  }
}

async function readSession(file, endedId) {
  return storedSession(await readKeys(file, [keys.active, keys.activeRecord, keys.sessions]), endedId);
}

// Entries recorded from `since` (ms) on, with their event numbers, oldest first.
function entriesSince(session, since) {
  const activity = Array.isArray(session?.activity) ? session.activity : [];
  return activity
    .map((entry) => ({ ...eventOf(entry?.id), id: entry?.id, at: Date.parse(entry?.at ?? '') }))
    .filter((entry) => entry.at >= since)
    .reverse();
}

// How a run began, when the record still shows it (it holds older entries too, or never held more
// than its window): the first activity item, and the newest records its first look delivered.
// Undefined while the run has no activity yet; null once its beginning left the window.
function headOf(session, since) {
  const mine = entriesSince(session, since);
  const firstActivity = mine.find((e) => e.kind === 'activity');
  if (!firstActivity) return undefined;
  const whole = (session?.activity?.length ?? 0) > mine.length || (Number(session?.events) || 0) < 250;
  if (!whole) return null;
  return { head: firstActivity.n, latest: mine.filter((e) => e.kind && e.kind !== 'activity').map((e) => e.n) };
}

// --- The stand-in service -------------------------------------------------------------------------

function serviceClient(origin) {
  return async function admin(method, path, body) {
    const response = await fetch(origin + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(10000),
    });
    const json = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(json)}`);
    return json;
  };
}

// Every endpoint the app calls by itself, each failed in every way in turn.
const endpoints = [
  { path: '/api/live/snapshot' },
  { path: '/api/desktop/sync' },
  { path: '/api/desktop/status', method: 'POST' },
  { path: '/api/desktop/logs', method: 'POST' },
  { path: '/api/live/capture/status' },
  { path: '/api/desktop/commands' },
  { path: '/api/auth/sign-in', method: 'POST' },
  { path: '/api/live/capture/start', method: 'POST' },
  { path: '/api/desktop/releases/latest' },
];
const faultKinds = [
  { name: '500', fault: { status: 500, body: { ok: false, error: 'Service maintenance.' } } },
  { name: 'html', fault: { html: true } },
  { name: 'drop', fault: { drop: true } },
  // Longer than every time limit of the app: a hung endpoint.
  { name: 'hang', fault: { delayMs: 25000 } },
  { name: 'slow', fault: { delayMs: 3000 } },
];

// --- The run --------------------------------------------------------------------------------------

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`soak: ${error.message}\n${usage}\n`);
    return 2;
  }
  if (options.help) {
    process.stdout.write(`${usage}\n`);
    return 0;
  }
  const desktopBin = process.env.KAVRO_DESKTOP_BIN;
  const devserviceBin = process.env.KAVRO_DEVSERVICE_BIN;
  for (const [name, bin] of [['KAVRO_DESKTOP_BIN', desktopBin], ['KAVRO_DEVSERVICE_BIN', devserviceBin]]) {
    if (!bin || !existsSync(bin)) {
      process.stderr.write(`soak: set ${name} to a built program\n`);
      return 2;
    }
  }
  // The app would keep its sign-in in the desktop's keyring; the soak's throw-away sessions stay
  // in its memory instead, and every restart signs in again.
  delete process.env.DBUS_SESSION_BUS_ADDRESS;

  // Apart, so the kill moments do not shift with the fault timing.
  const killRandom = random(options.seed * 7919 + 17);
  const faultRandom = random(options.seed * 104729 + 3);
  const { en, ar } = loadDictionaries();
  const label = (key) => new RegExp(`^(${[en[key], ar[key]].map((t) => t.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('|')})$`);

  const dataDir = mkdtempSync(join(tmpdir(), 'kavro-soak-'));
  const widgetToken = `kwt_soak_${process.pid}_${Date.now()}`;
  // Two events per simulator step on average.
  const stepMs = Math.max(1, Math.round(2000 / options.rate));
  log(`${options.seconds} s, ${options.rate} events/s (a step every ${stepMs} ms), at least ${options.kills} kills, seed ${options.seed}; ${cpus().length} cores, load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);

  // A free port: the browser suites keep 47900 for themselves.
  const service = startProcess(
    devserviceBin,
    ['--port', '0', '--quiet', '--live-interval', String(stepMs), '--recent-activity', String(recentActivity),
      '--widget-token', widgetToken, '--seed', String(options.seed)],
    { ready: /listening on (http:\/\/127\.0\.0\.1:\d+)/ },
  );
  const serviceOrigin = (await service.ready)[1];
  const admin = serviceClient(serviceOrigin);
  let serviceExit = null;
  service.child.on('exit', (code, signal) => {
    serviceExit = { code, signal };
  });

  // The app's service origin, as the settings backup would set it.
  await sqlite(join(dataDir, 'storage.sqlite3'),
    `PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
     INSERT OR REPLACE INTO kv VALUES ('${keys.server}', '${serviceOrigin}');`, { readonly: false });

  // The creator is live from the start; the app's own capture calls may restart it meanwhile.
  await admin('POST', '/__admin/capture', { status: 'connected', username: 'kavro.demo' });
  const firstItem = (await admin('GET', '/__admin/state')).live.lastItemId;

  const browser = await launchBrowser();
  const runs = [];
  const rss = [];
  const stalls = { all: [], max: 0, maxAfterStart: 0, at: '', reference: [] };
  const engineByRun = new Map();
  let current = null;
  let stopping = false;
  let faulting = true;

  // Core-thread responsiveness: the loopback server answers on the core thread, so one small page
  // request's round trip is the longest time the core thread was busy before it.
  const probe = (async () => {
    while (!stopping) {
      const run = current;
      if (run?.origin && !run.exit) {
        const t0 = performance.now();
        try {
          const response = await fetch(`${run.origin}/`, { signal: AbortSignal.timeout(60000) });
          await response.arrayBuffer();
          const ms = performance.now() - t0;
          if (!run.exit && run === current) {
            stalls.all.push(ms);
            if (ms > stalls.max) {
              stalls.max = ms;
              stalls.at = `run ${run.index}, ${((Date.now() - run.startedAt) / 1000).toFixed(1)} s after its start`;
            }
            if (Date.now() - run.startedAt > 5000) stalls.maxAfterStart = Math.max(stalls.maxAfterStart, ms);
          }
        } catch {
          // The app was killed meanwhile.
        }
      }
      // The same request to the stand-in service, a process that idles: how long this machine
      // alone keeps an answer waiting, to read the app's figure against.
      const t1 = performance.now();
      try {
        await (await fetch(`${serviceOrigin}/`, { signal: AbortSignal.timeout(60000) })).arrayBuffer();
        stalls.reference.push(performance.now() - t1);
      } catch {
        // Counted by the service's own check.
      }
      await sleep(250);
    }
  })();

  // RSS every 30 s, and the engine's counters as the heartbeats report them.
  const sampler = (async () => {
    let nextRss = Date.now();
    while (!stopping) {
      const run = current;
      if (run?.pid && !run.exit && Date.now() >= nextRss) {
        const kib = rssKiB(run.pid);
        if (kib) rss.push({ at: Math.round((Date.now() - started) / 1000), run: run.index, uptime: Math.round((Date.now() - run.startedAt) / 1000), kib });
        nextRss += 30000;
      }
      try {
        const summary = await admin('GET', '/__admin/received/summary');
        for (const beat of Object.values(summary.heartbeats ?? {})) {
          const engine = beat?.details?.actionEngine;
          if (!engine || !run || Date.parse(beat.receivedAt) < run.startedAt) continue;
          const best = engineByRun.get(run.index) ?? { completed: 0, failed: 0, dropped: 0 };
          for (const key of ['completed', 'failed', 'dropped']) best[key] = Math.max(best[key], Number(engine[key]) || 0);
          engineByRun.set(run.index, best);
        }
      } catch {
        // The stand-in answers admin calls even under faults; a miss is retried.
      }
      await sleep(3000);
    }
  })();

  // The fault rotation: endpoint and kind step together (9 and 5 share no factor), so a long run
  // meets every pair.
  const faultLog = [];
  const faultLoop = (async () => {
    let phase = 0;
    while (faulting) {
      const endpoint = endpoints[phase % endpoints.length];
      const kind = faultKinds[phase % faultKinds.length];
      try {
        await admin('POST', '/__admin/faults', { ...endpoint, ...kind.fault });
        faultLog.push(`${kind.name} ${endpoint.path}`);
      } catch (error) {
        fail(`the stand-in refused a fault: ${error.message}`);
      }
      await sleep(4000 + faultRandom() * 4000);
      await admin('DELETE', '/__admin/faults').catch(() => undefined);
      await sleep(2000 + faultRandom() * 2000);
      phase += 1;
    }
  })();

  // One start of the app: sign in, start live input (retrying through the faults), then let it run.
  async function startRun(index, { final = false } = {}) {
    const run = { index, startedAt: Date.now(), stage: 'starting' };
    current = run;
    runs.push(run);
    let app;
    try {
      app = await startDesktop(desktopBin, dataDir);
    } catch (error) {
      run.exit = { startFailed: true };
      fail(`run ${index}: the app did not start: ${error.message.slice(-2000)}`);
      return run;
    }
    run.app = app;
    run.pid = app.process.child.pid;
    run.origin = app.origin;
    app.process.child.on('exit', (code, signal) => {
      run.exit = { code, signal, at: Date.now() };
    });
    run.work = (async () => {
      const page = await browser.context.newPage();
      run.page = page;
      page.setDefaultTimeout(15000);
      run.stage = 'signing in';
      const deadline = Date.now() + 90000;
      try {
        await openSignedIn(page, app);
      } catch {
        // A faulted sign-in leaves the form up: sign in again until the stand-in answers.
        for (;;) {
          if (run.exit || Date.now() > deadline) throw new Error('could not sign in');
          if (await page.locator('.app-shell').isVisible()) break;
          await signInThroughForm(page).then(() => undefined, () => sleep(500));
        }
      }
      run.stage = 'starting live input';
      await page.goto(`${app.origin}/#live-input`);
      const stopButton = page.getByRole('button', { name: label('live.stopInput') });
      for (;;) {
        if (run.exit || Date.now() > deadline) throw new Error('could not start live input');
        // The widget token arrives with a good sync; a faulted one is retried at once.
        await page.getByRole('button', { name: label('live.startInput') }).first().click({ timeout: 5000 }).catch(() => undefined);
        if (await stopButton.first().waitFor({ timeout: 3000 }).then(() => true, () => false)) break;
        await page.getByRole('button', { name: label('runtime.syncNow') }).first().click({ timeout: 2000 }).catch(() => undefined);
        await sleep(1000);
      }
      run.inputAt = Date.now();
      run.stage = 'live';
      // Closed again, so the page's rendering does not load the machine; the last run keeps it.
      if (!final) {
        await page.close();
        run.page = null;
      }
      // The head of this run: its first recorded events, read before the record's 250-entry window
      // moves past them.
      const liveFile = join(dataDir, 'storage.sqlite3');
      for (const until = Date.now() + 60000; !run.exit && run.head === undefined && Date.now() < until;) {
        await sleep(700);
        try {
          run.head = headOf(await readSession(liveFile), run.startedAt);
        } catch {
          // Busy or mid-write: the next look.
        }
      }
    })().catch((error) => {
      if (!run.exit && !run.killed) run.workError = `${run.stage}: ${error.message.split('\n')[0]}`;
    });
    return run;
  }

  async function kill(run) {
    run.killed = true;
    run.killedAt = Date.now();
    run.killedDuring = run.stage;
    const exited = new Promise((resolve) => {
      if (run.exit) resolve();
      else run.app.process.child.once('exit', resolve);
    });
    run.app.process.child.kill('SIGKILL');
    await exited;
    await run.page?.close().catch(() => undefined);
    await run.work;
  }

  // Accounting after a run ended: what the stopped app's store holds for it.
  const ledger = { sessionId: null, events: 0, lastEvent: firstItem, received: 0, missedWhileDown: 0, lost: 0, doubled: 0, fullRuns: 0, unchecked: 0, firstLook: 0, firstLookRepeats: 0, sessionsBegun: 1, actionsBase: 0, actions: 0, late: 0, lateBase: 0, resumedRuns: 0 };
  async function account(run) {
    const copy = copyStore(dataDir);
    try {
      const session = await readSession(copy.file, ledger.sessionId);
      if (!session) {
        if (run.inputAt) fail(`run ${run.index}: live input ran but no active live session is stored`);
        return;
      }
      if (ledger.sessionId && session.id !== ledger.sessionId) {
        // A kill between the two writes of a session's start leaves an active key without its
        // record; the next start then begins a new session, as it should.
        ledger.sessionsBegun += 1;
        log(`run ${run.index}: a new live session ${session.id} (was ${ledger.sessionId})`);
        ledger.events = 0;
        ledger.actionsBase = 0;
        ledger.lateBase = 0;
      }
      ledger.sessionId = session.id;
      // Events sent while the app was down or starting that its first snapshot delivered late.
      const late = Number(session.lateEvents) || 0;
      run.late = Math.max(0, late - ledger.lateBase);
      if (late < ledger.lateBase) fail(`run ${run.index}: the session's late count went back from ${ledger.lateBase} to ${late}`);
      ledger.late += run.late;
      ledger.lateBase = late;
      if (run.late > 0) ledger.resumedRuns += 1;
      const actions = Number(session.actions) || 0;
      ledger.actions += Math.max(0, actions - ledger.actionsBase);
      ledger.actionsBase = actions;
      const events = Number(session.events) || 0;
      const counted = events - ledger.events;
      const mine = entriesSince(session, run.startedAt);
      run.counted = counted;
      if (counted < 0) fail(`run ${run.index}: the session's event count went back from ${ledger.events} to ${events}`);
      if (!mine.length) {
        if (counted > 0) fail(`run ${run.index}: ${counted} events counted but none recorded`);
        ledger.events = events;
        return;
      }
      for (const entry of mine) {
        if (!entry.kind) fail(`run ${run.index}: the activity entry ${entry.id} names no stand-in item`);
      }
      const numbers = mine.filter((e) => e.kind === 'activity').map((e) => e.n);
      const seen = new Set();
      let holes = 0;
      for (let i = 0; i < numbers.length; i += 1) {
        if (seen.has(numbers[i])) fail(`run ${run.index}: event activity-${numbers[i]} recorded twice`);
        seen.add(numbers[i]);
        const step = i > 0 ? numbers[i] - numbers[i - 1] : 1;
        if (step > 1) {
          holes += step - 1;
          const wide = step - 1 >= recentActivity ? ' (more than the stand-in\'s list holds: the app did not poll for that long)' : '';
          fail(`run ${run.index}: events activity-${numbers[i - 1] + 1}..${numbers[i] - 1} never recorded${wide}`);
        } else if (step < 1) {
          fail(`run ${run.index}: activity-${numbers[i]} recorded after activity-${numbers[i - 1]}`);
        }
      }
      if (!numbers.length) {
        ledger.events = events;
        return;
      }
      const last = numbers.at(-1);
      // The beginning: whole in the record still, or as read while the run was young.
      const begun = headOf(session, run.startedAt) ?? run.head;
      if (begun) {
        ledger.fullRuns += 1;
        const { head, latest } = begun;
        // The first look's newest records are items the last run may have counted already.
        const repeats = latest.filter((n) => n <= ledger.lastEvent).length;
        ledger.firstLookRepeats += repeats;
        ledger.firstLook += latest.length - repeats;
        const activityCounted = counted - latest.length;
        const range = last - head + 1;
        if (activityCounted > range) {
          ledger.doubled += activityCounted - range;
          fail(`run ${run.index}: ${activityCounted} activity events counted for the ${range} events activity-${head}..${last}`);
        } else if (activityCounted < range) {
          ledger.lost += range - activityCounted;
          if (!holes) fail(`run ${run.index}: ${range - activityCounted} of the events activity-${head}..${last} not counted`);
        }
        if (head <= ledger.lastEvent) {
          ledger.doubled += ledger.lastEvent - head + 1;
          fail(`run ${run.index}: events from activity-${head} were delivered again after the restart (the last run ended at ${ledger.lastEvent})`);
        } else {
          ledger.missedWhileDown += head - ledger.lastEvent - 1;
        }
        ledger.received += Math.max(0, activityCounted);
        run.first = head;
      } else {
        // The beginning left the window before it was read: what is still in view must be whole,
        // and the count, less at most three first-look records, one range after the last run.
        ledger.lost += holes;
        ledger.unchecked += 1;
        const inferredHead = last - counted + 1;
        if (inferredHead + 3 <= ledger.lastEvent) {
          ledger.doubled += ledger.lastEvent - inferredHead - 2;
          fail(`run ${run.index}: ${counted} events counted up to activity-${last} overlap the last run's (to ${ledger.lastEvent})`);
        } else {
          ledger.missedWhileDown += Math.max(0, inferredHead - ledger.lastEvent - 1);
        }
        ledger.received += Math.max(0, counted);
        run.first = inferredHead;
      }
      ledger.events = events;
      ledger.lastEvent = Math.max(ledger.lastEvent, last);
      run.last = last;
    } finally {
      copy.dispose();
    }
  }

  function checkExit(run) {
    if (run.exit && !run.killed && !run.exit.startFailed) {
      fail(`run ${run.index}: the app ended by itself (${run.exit.signal ?? `status ${run.exit.code}`}):\n${run.app.process.output().slice(-3000)}`);
    }
    if (/panic/i.test(run.app?.process.output() ?? '')) {
      fail(`run ${run.index}: the app wrote a panic line:\n${run.app.process.output().slice(-3000)}`);
    }
  }

  // --- Kill and restart until the time is up ---
  const killPhaseEnd = started + options.seconds * 1000;
  const meanLife = (options.seconds * 1000) / options.kills;
  let index = 0;
  while (Date.now() < killPhaseEnd || runs.filter((r) => r.killed).length < options.kills) {
    index += 1;
    const run = await startRun(index);
    if (!run.app) break;
    const life = meanLife * (0.5 + killRandom());
    const until = run.startedAt + life;
    while (Date.now() < until && !run.exit) await sleep(100);
    if (run.exit) {
      checkExit(run);
      await account(run);
      break;
    }
    await kill(run);
    checkExit(run);
    await account(run);
    log(`run ${run.index}: killed after ${((run.killedAt - run.startedAt) / 1000).toFixed(1)} s while ${run.killedDuring}` +
      (run.inputAt ? ` (live input from ${((run.inputAt - run.startedAt) / 1000).toFixed(1)} s)` : '') +
      (run.last ? `, counted ${run.counted} events (activity-${run.first}..${run.last}, ${run.late ?? 0} of them late)` : '') +
      (run.workError ? ` [${run.workError}]` : ''));
    if (serviceExit) fail(`the stand-in service ended: ${JSON.stringify(serviceExit)}`);
  }

  // --- Recovery: no faults, the last run lives, the live ends and everything drains ---
  faulting = false;
  await faultLoop;
  await admin('DELETE', '/__admin/faults');
  const final = await startRun(index + 1, { final: true });
  let drained = { logs: null, sessions: null, serviceEvents: null };
  let sentUntil = 0;
  if (final?.app) {
    await final.work;
    if (final.workError || !final.inputAt) fail(`the last run could not start live input: ${final.workError}`);
    await sleep(10000);
    // The live ends; the poller still collects what the stand-in sent up to then. The app starts
    // a stopped capture again by itself (at most once in 45 s), so it is stopped until it stays so.
    let lastSent = 0;
    for (let attempt = 0; attempt < 4; attempt += 1) {
      await admin('POST', '/__admin/capture', { status: 'stopped' });
      await sleep(4000);
      const state = await admin('GET', '/__admin/state');
      lastSent = state.live.lastItemId;
      if (state.capture?.status === 'stopped') break;
    }
    const liveFile = join(dataDir, 'storage.sqlite3');
    let lastRecorded = 0;
    for (const until = Date.now() + 30000; Date.now() < until && !final.exit;) {
      const session = await readSession(liveFile).catch(() => null);
      lastRecorded = Math.max(0, ...entriesSince(session, final.startedAt).filter((e) => e.kind === 'activity').map((e) => e.n));
      if (lastRecorded >= lastSent) break;
      await sleep(1000);
    }
    if (lastRecorded < lastSent) fail(`after recovery the app recorded events up to activity-${lastRecorded} of the stand-in's ${lastSent}`);
    sentUntil = lastSent;
    const page = final.page;
    if (page) {
      await page.getByRole('button', { name: label('live.stopInput') }).first().click();
      await page.getByRole('button', { name: label('live.startInput') }).first().waitFor();
      // The sync loop uploads one batch each 15 s; the button sends the next one now.
      await page.goto(`${final.origin}/#sync`);
      for (const until = Date.now() + 90000; Date.now() < until;) {
        const values = await readKeys(liveFile, [keys.logs, keys.sessions]).catch(() => ({}));
        const pending = (key) => {
          try {
            return JSON.parse(values[key] ?? '[]').filter((r) => !r?.uploadedAt).length;
          } catch {
            return null;
          }
        };
        drained = { logs: pending(keys.logs), sessions: pending(keys.sessions) };
        if (drained.logs === 0 && drained.sessions === 0) break;
        await page.getByRole('button', { name: label('sync.uploadPending') }).first().click({ timeout: 5000 }).catch(() => undefined);
        await sleep(1500);
      }
      if (drained.logs !== 0 || drained.sessions !== 0) fail(`uploads did not drain: ${drained.logs} logs and ${drained.sessions} sessions still pending`);
      const summary = await admin('GET', '/__admin/received/summary');
      const uploaded = (summary.sessions ?? []).find((s) => s.id === ledger.sessionId);
      drained.serviceEvents = uploaded?.events ?? null;
    }
    const exitWait = new Promise((resolve) => (final.exit ? resolve() : final.app.process.child.once('exit', resolve)));
    await final.app.process.stop();
    await exitWait;
    if (final.exit?.code !== 0) fail(`the app did not stop cleanly: ${JSON.stringify(final.exit)}\n${final.app.process.output().slice(-3000)}`);
    else if (/panic/i.test(final.app.process.output())) fail(`the app wrote a panic line:\n${final.app.process.output().slice(-3000)}`);
    await account(final);
    log(`run ${final.index}: stopped cleanly, counted ${final.counted ?? 0} events (activity-${final.first}..${final.last})`);
    if (drained.serviceEvents !== ledger.events) fail(`the service holds ${drained.serviceEvents} events for the session, the app ${ledger.events}`);
  }
  stopping = true;
  await Promise.all([probe, sampler]);

  // --- Store integrity ---
  const integrity = { check: null, keys: 0, bad: [], asideFiles: [] };
  integrity.asideFiles = readdirSync(dataDir).filter((name) => name.includes('.corrupt-'));
  if (integrity.asideFiles.length) fail(`the store was moved aside: ${integrity.asideFiles.join(', ')}`);
  const copy = copyStore(dataDir);
  try {
    integrity.check = (await sqlite(copy.file, 'PRAGMA integrity_check'))[0]?.integrity_check;
    if (integrity.check !== 'ok') fail(`SQLite integrity check: ${integrity.check}`);
    const rows = await sqlite(copy.file, 'SELECT key, value FROM kv');
    integrity.keys = rows.length;
    for (const { key, value } of rows) {
      const shape = jsonKeys[key];
      if (!shape) continue;
      try {
        const parsed = JSON.parse(value);
        const ok = shape === 'array' ? Array.isArray(parsed) : parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed);
        if (!ok) integrity.bad.push(`${key}: not an ${shape}`);
      } catch (error) {
        integrity.bad.push(`${key}: ${error.message}`);
      }
    }
    if (integrity.bad.length) fail(`stored values that do not parse: ${integrity.bad.join('; ')}`);
  } finally {
    copy.dispose();
  }

  await browser.close();
  // Sent until the live ended (or, had the app started it again, until live input stopped).
  const lastItem = Math.max(sentUntil, ledger.lastEvent);
  await service.stop();

  // --- Figures ---
  const killed = runs.filter((r) => r.killed).length;
  const engine = [...engineByRun.values()].reduce((sum, e) => ({
    completed: sum.completed + e.completed, failed: sum.failed + e.failed, dropped: sum.dropped + e.dropped,
  }), { completed: 0, failed: 0, dropped: 0 });
  const warm = rss.filter((s) => s.uptime >= 10);
  const print = (text) => process.stdout.write(`${text}\n`);
  print('');
  print('soak figures');
  print(`  duration              ${((Date.now() - started) / 1000).toFixed(0)} s (kill phase ${options.seconds} s), load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  print(`  app runs              ${runs.length}, killed with SIGKILL ${killed} (${runs.filter((r) => r.killedDuring && r.killedDuring !== 'live').length} before live input ran), crashes ${failures.filter((f) => f.includes('ended by itself') || f.includes('panic')).length}`);
  print(`  fault phases          ${faultLog.length}: ${[...new Set(faultLog)].length} distinct endpoint/kind pairs`);
  print(`  events sent           ${lastItem - firstItem} by the stand-in`);
  print(`  events received       ${ledger.received} activity events counted by the app (${ledger.fullRuns} runs checked whole, ${ledger.unchecked} by their tail)`);
  print(`  first looks           ${ledger.firstLook + ledger.firstLookRepeats} newest alert/comment/join records delivered by a restarted poller's first snapshot, ${ledger.firstLookRepeats} of them items the run before had counted`);
  const sentDuringRestarts = ledger.late + ledger.missedWhileDown;
  print(`  delivered late        ${ledger.late} of the ${sentDuringRestarts} events sent during restarts (after a run's last poll before its kill, while the app was down or before its first snapshot), in ${ledger.resumedRuns} restarted runs; at most the newest 200 per restart, none older than 2 minutes`);
  print(`  not delivered, down   ${ledger.missedWhileDown} (sent during restarts beyond those bounds, or before a first start's first snapshot)`);
  print(`  lost after recovery   ${ledger.lost}`);
  const balance = lastItem - firstItem - ledger.received - ledger.missedWhileDown - ledger.lost + ledger.doubled;
  if (balance !== 0) print(`  unaccounted           ${balance} (sent minus received, not delivered and lost)`);
  print(`  counted twice         ${ledger.doubled}`);
  if (ledger.sessionsBegun > 1) print(`  live sessions begun   ${ledger.sessionsBegun} (a kill came between the writes of a start)`);
  print(`  engine jobs           completed ${engine.completed}, failed ${engine.failed}, dropped ${engine.dropped} (each run's last heartbeat); queued by live events ${ledger.actions}`);
  print(`  uploads at the end    logs pending ${drained.logs}, sessions pending ${drained.sessions}; the service holds ${drained.serviceEvents} events for the session, the app ${ledger.events}`);
  print(`  store                 integrity_check ${integrity.check}, ${integrity.keys} keys, ${integrity.bad.length} unreadable, ${integrity.asideFiles.length} files moved aside`);
  print(`  RSS (KiB, every 30 s) ${rss.map((s) => `${s.kib}@run${s.run}+${s.uptime}s`).join(' ') || 'none'}`);
  if (warm.length) print(`  RSS after warm-up     min ${Math.min(...warm.map((s) => s.kib))} KiB, max ${Math.max(...warm.map((s) => s.kib))} KiB`);
  print(`  core-thread stall     longest ${stalls.max.toFixed(0)} ms (${stalls.at}); after start-up ${stalls.maxAfterStart.toFixed(0)} ms; p50 ${percentile(stalls.all, 50).toFixed(0)} ms, p99 ${percentile(stalls.all, 99).toFixed(0)} ms over ${stalls.all.length} probes`);
  print(`  idle reference        the stand-in's answer to the same probe: longest ${Math.max(0, ...stalls.reference).toFixed(0)} ms, p99 ${percentile(stalls.reference, 99).toFixed(0)} ms`);
  if (options.keepData) print(`  data folder           ${dataDir}`);
  else rmSync(dataDir, { recursive: true, force: true });
  print(failures.length ? `soak: FAILED (${failures.length})\n  ${failures.map((f) => f.split('\n')[0]).join('\n  ')}` : 'soak: passed');
  return failures.length ? 1 : 0;
}

main().then(
  (code) => process.exit(code),
  (error) => {
    process.stderr.write(`soak: ${error.stack ?? error}\n`);
    process.exit(1);
  },
);
