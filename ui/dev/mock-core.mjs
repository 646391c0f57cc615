#!/usr/bin/env node
// A stand-in for the runtime core's loopback server, for UI work and screenshots only: serves
// ui/dist and speaks the control protocol with the view models of dev/mock-views.mjs (the page
// models are the core's golden views). It holds no product logic beyond what is needed to click
// through the frame; the real core builds the real view models.
//
//   node dev/mock-core.mjs [--port 47810] [--signed-in] [--locale en|ar]
//
// Test hooks (plain HTTP): POST /mock/overlay {overlay, at?} publishes an overlay message;
// POST /mock/state {signedIn?, locale?, errorNotice?, notificationsOpen?, staleEcho?,
// passwordGeneration?, pageModel?} changes the sample state (staleEcho: field echoes lag one edit
// behind, as a slow core's would; pageModel: sent instead of the current page's model, null again
// for the golden one);
// POST /mock/effect {effect, args} sends an effect to every view; POST /mock/drop closes every
// control socket; POST /mock/clear forgets what was received; GET /mock/received lists what the views sent (and how many connected).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';
import { buildView as buildViewOf, loadGoldenViews, loadLocales, pageFromLocation } from './mock-views.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const dist = resolve(here, '../dist');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && args[i + 1] ? args[i + 1] : fallback;
};

const locales = loadLocales(resolve(here, '../../locales'));
const goldens = loadGoldenViews(resolve(here, '../../tests/golden/views'));

// ---- state -------------------------------------------------------------------------------
const state = {
  locale: option('--locale', 'ar') === 'en' ? 'en' : 'ar',
  signedIn: args.includes('--signed-in'),
  page: 'overview',
  location: '#overview',
  email: '',
  password: '',
  passwordGeneration: 0,
  captureUsername: '',
  errorNotice: '',
  notificationsOpen: false,
  stageOpen: true,
  overlay: { overlay: null, at: 0 },
  rev: 0,
  staleEcho: false,
  pageModel: null,
};
const received = [];
let connections = 0;

const buildView = () => buildViewOf(state, goldens, locales);

// ---- server ------------------------------------------------------------------------------
const mime = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.webp': 'image/webp', '.json': 'application/json' };
const controls = new Set();
const overlays = new Set();
let effectCounter = 0;

const hello = () => ({ type: 'hello', locale: state.locale, direction: state.locale === 'ar' ? 'rtl' : 'ltr', dictionary: locales.dictionary(state.locale), version: '0.1.13', bridge: false, overlayUrl: `http://127.0.0.1:${port}/?overlay=1` });
const sendAll = (message) => controls.forEach((ws) => ws.send(JSON.stringify(message)));
const pushView = () => sendAll(buildView());
const publish = (message) => {
  state.overlay = message;
  sendAll({ type: 'overlay', message });
  overlays.forEach((ws) => ws.send(JSON.stringify({ type: 'overlay', message })));
};
const effect = (ws, name, effectArgs) => ws.send(JSON.stringify({ type: 'effect', id: `fx-${++effectCounter}`, effect: name, args: effectArgs }));


function onIntent(ws, name, intentArgs) {
  const value = typeof intentArgs?.value === 'string' ? intentArgs.value : '';
  switch (name) {
    case 'navigate': {
      state.page = pageFromLocation(String(intentArgs?.page ?? ''));
      state.location = `#${state.page}`;
      state.notificationsOpen = false;
      pushView();
      effect(ws, 'scroll.top', { smooth: false });
      effect(ws, 'scroll.top', { smooth: true });
      return;
    }
    case 'location':
      state.page = pageFromLocation(intentArgs?.hash || intentArgs?.path || '#overview');
      state.location = intentArgs?.hash || `#${state.page}`;
      state.notificationsOpen = false;
      break;
    case 'toggleLocale':
      state.locale = state.locale === 'ar' ? 'en' : 'ar';
      sendAll(hello());
      break;
    case 'notifications.toggle':
      state.notificationsOpen = !state.notificationsOpen;
      break;
    case 'stage.toggle':
      state.stageOpen = !state.stageOpen;
      break;
    case 'notifications.close':
      state.notificationsOpen = false;
      break;
    case 'signIn.email':
      state.email = value;
      break;
    case 'signIn.password':
      state.password = value;
      return pushView();
    case 'signIn.submit':
      if (state.email && state.password) {
        state.signedIn = true;
        state.password = '';
        state.passwordGeneration += 1;
      }
      break;
    case 'capture.username':
      if (state.staleEcho) {
        const previous = state.pendingUsername ?? state.captureUsername;
        state.pendingUsername = value;
        state.captureUsername = previous;
      } else {
        state.captureUsername = value;
      }
      break;
    case 'openExternal':
      effect(ws, 'window.open', { url: String(intentArgs?.url ?? '') });
      return;
    default:
      console.log(`mock-core: intent ${name} ${JSON.stringify(intentArgs)}`);
      return;
  }
  pushView();
}

const server = createServer(async (req, res) => {
  const url = new URL(req.url ?? '/', 'http://127.0.0.1');
  if (req.method === 'POST' && url.pathname.startsWith('/mock/')) {
    let body = '';
    for await (const chunk of req) body += chunk;
    const data = body ? JSON.parse(body) : {};
    if (url.pathname === '/mock/overlay') publish({ overlay: data.overlay ?? null, at: data.at ?? Date.now() });
    if (url.pathname === '/mock/state') {
      for (const key of ['signedIn', 'errorNotice', 'notificationsOpen', 'stageOpen', 'staleEcho', 'passwordGeneration', 'pageModel']) if (key in data) state[key] = data[key];
      if (data.locale && data.locale !== state.locale) {
        state.locale = data.locale;
        sendAll(hello());
      }
      pushView();
    }
    if (url.pathname === '/mock/effect') controls.forEach((ws) => effect(ws, data.effect, data.args ?? {}));
    if (url.pathname === '/mock/drop') controls.forEach((ws) => ws.terminate());
    if (url.pathname === '/mock/clear') received.length = 0;
    res.writeHead(204).end();
    return;
  }
  if (url.pathname === '/mock/received') {
    res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify({ connections, received }));
    return;
  }
  let path = decodeURIComponent(url.pathname).replace(/\/$/, '').replace(/^\//, '') || 'index.html';
  let file = normalize(join(dist, path));
  if (!file.startsWith(dist + sep) || !existsSync(file)) file = join(dist, 'index.html');
  try {
    const data = await readFile(file);
    res.writeHead(200, { 'content-type': mime[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' }).end(data);
  } catch {
    res.writeHead(404).end('UI not built: run scripts/build-ui');
  }
});

const wss = new WebSocketServer({ noServer: true });
server.on('upgrade', (req, socket, head) => {
  const { pathname } = new URL(req.url ?? '/', 'http://127.0.0.1');
  if (pathname !== '/control' && pathname !== '/overlay') return socket.destroy();
  wss.handleUpgrade(req, socket, head, (ws) => {
    if (pathname === '/overlay') {
      overlays.add(ws);
      if (state.overlay.overlay || state.overlay.at) ws.send(JSON.stringify({ type: 'overlay', message: state.overlay }));
      ws.on('close', () => overlays.delete(ws));
      return;
    }
    controls.add(ws);
    connections += 1;
    ws.send(JSON.stringify(hello()));
    ws.send(JSON.stringify({ type: 'overlay', message: state.overlay }));
    ws.send(JSON.stringify(buildView()));
    ws.on('message', (raw) => {
      let message;
      try {
        message = JSON.parse(String(raw));
      } catch {
        return;
      }
      received.push(message);
      if (message.type === 'intent') onIntent(ws, message.name, message.args ?? {});
    });
    ws.on('close', () => controls.delete(ws));
  });
});

const port = Number(option('--port', '47810'));
server.listen(port, '127.0.0.1', () => {
  console.log(`mock-core: UI at http://127.0.0.1:${port}/`);
});
