#!/usr/bin/env node
// A stand-in for the runtime core's loopback server, for UI work and screenshots only: serves
// ui/dist and speaks the control protocol with sample view models. It holds no product logic
// beyond what is needed to click through the frame; the real core builds the real view models.
//
//   node dev/mock-core.mjs [--port 47810] [--signed-in] [--locale en|ar]
//
// Test hooks (plain HTTP): POST /mock/overlay {overlay, at?} publishes an overlay message;
// POST /mock/state {signedIn?, locale?, errorNotice?, notificationsOpen?, staleEcho?,
// passwordGeneration?} changes the
// sample state (staleEcho: field echoes lag one edit behind, as a slow core's would);
// POST /mock/effect {effect, args} sends an effect to every view; POST /mock/drop closes every
// control socket; POST /mock/clear forgets what was received; GET /mock/received lists what the views sent (and how many connected).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync, readFileSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';

const here = fileURLToPath(new URL('.', import.meta.url));
const dist = resolve(here, '../dist');
const locales = resolve(here, '../../locales');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && args[i + 1] ? args[i + 1] : fallback;
};

const dictionaries = {
  en: JSON.parse(readFileSync(join(locales, 'en.json'), 'utf8')),
  ar: JSON.parse(readFileSync(join(locales, 'ar.json'), 'utf8')),
};
const dictionary = (locale) => (locale === 'ar' ? { ...dictionaries.en, ...dictionaries.ar } : dictionaries.en);

// ---- the page model (sample copy) ----------------------------------------------------------
const pageTable = [
  ['overview', 'sidebar.runtimeOverview', 'hero.title', '/dashboard', 'layout-dashboard'],
  ['account', 'sidebar.accountConnection', 'pageDesc.account', '/dashboard/settings', 'user-round'],
  ['creator-setup', 'creatorSetup.title', 'pageDesc.creatorSetup', '/dashboard/onboarding', 'clipboard-check'],
  ['web-dashboard', 'sidebar.webDashboard', 'pageDesc.webDashboard', '/dashboard', 'globe'],
  ['core', 'sidebar.desktopCore', 'pageDesc.core', '', 'cpu'],
  ['tiktok-readiness', 'dashboard.tiktokConnection', 'pageDesc.tiktokReadiness', '/dashboard/tiktok', 'badge-check'],
  ['live-input', 'sidebar.liveInput', 'pageDesc.liveInput', '/dashboard/live-connect', 'radio'],
  ['live-test', 'dashboard.liveTest', 'pageDesc.liveTest', '/dashboard/live-test', 'flask-conical'],
  ['live-capture', 'sidebar.cloudCapture', 'pageDesc.liveCapture', '/dashboard/live-connect', 'cloud'],
  ['overlays', 'sidebar.overlays', 'pageDesc.overlays', '/dashboard/overlays', 'layers'],
  ['bot-replies', 'sidebar.autoReplies', 'pageDesc.botReplies', '/dashboard/auto-replies', 'bot'],
  ['comments', 'sidebar.comments', 'pageDesc.comments', '/dashboard/comments', 'message-square'],
  ['loyalty', 'dashboard.loyalty', 'pageDesc.loyalty', '/dashboard/loyalty', 'heart-handshake'],
  ['top', 'sidebar.topRankings', 'pageDesc.rankings', '/dashboard/top', 'crown'],
  ['rankings', 'rankings.title', 'pageDesc.rankings', '/dashboard/rankings', 'trophy'],
  ['supporters', 'sidebar.supporters', 'pageDesc.supporters', '/dashboard/supporters', 'users'],
  ['analytics', 'dashboard.analytics', 'pageDesc.analytics', '/dashboard/analytics', 'bar-chart-3'],
  ['settings', 'dashboard.settings', 'pageDesc.settings', '/dashboard/settings', 'settings'],
  ['alerts-gifts', 'dashboard.giftAlerts', 'pageDesc.alerts', '/dashboard/alerts/gifts', 'gift'],
  ['alerts-likes', 'dashboard.likeAlerts', 'pageDesc.alerts', '/dashboard/alerts/likes', 'thumbs-up'],
  ['alerts-followers', 'dashboard.followerAlerts', 'pageDesc.alerts', '/dashboard/alerts/followers', 'user-plus'],
  ['goals', 'sidebar.goals', 'pageDesc.goals', '/dashboard/goals', 'target'],
  ['social', 'sidebar.social', 'pageDesc.social', '/dashboard/social', 'share-2'],
  ['challenges', 'sidebar.challenges', 'pageDesc.challenges', '/dashboard/challenges', 'swords'],
  ['effects', 'dashboard.effects', 'pageDesc.effects', '/dashboard/effects', 'sparkles'],
  ['tts', 'sidebar.localTts', 'pageDesc.tts', '/dashboard/tts', 'volume-2'],
  ['assets', 'sidebar.localAssets', 'pageDesc.assets', '', 'folder-open'],
  ['local-engine', 'sidebar.localEngine', 'pageDesc.localEngine', '/dashboard/actions', 'zap'],
  ['obs', 'sidebar.obs', 'pageDesc.obs', '', 'video'],
  ['sync', 'sidebar.syncLogs', 'pageDesc.sync', '', 'refresh-cw'],
  ['release', 'sidebar.release', 'pageDesc.release', '/dashboard/settings', 'download'],
].map(([id, title, description, webPath, icon]) => ({ id, title, description, webPath, icon }));
const pages = new Map(pageTable.map((p) => [p.id, p]));

const groups = [
  ['main', 'sidebar.main', [['overview', 'sidebar.runtimeOverview'], ['account', 'sidebar.accountConnection'], ['tiktok-readiness', 'dashboard.tiktokConnection'], ['live-input', 'sidebar.liveInput'], ['live-test', 'dashboard.liveTest'], ['creator-setup', 'creatorSetup.title'], ['web-dashboard', 'sidebar.webDashboard']]],
  ['studio', 'sidebar.studio', [['overlays', 'sidebar.overlays'], ['top', 'sidebar.topRankings'], ['rankings', 'rankings.title'], ['goals', 'sidebar.goals'], ['local-engine', 'sidebar.actions'], ['tts', 'sidebar.localTts'], ['comments', 'sidebar.comments'], ['bot-replies', 'sidebar.autoReplies']]],
  ['supporters', 'sidebar.supporters', [['supporters', 'sidebar.supporters'], ['alerts-gifts', 'dashboard.giftAlerts'], ['alerts-likes', 'dashboard.likeAlerts'], ['alerts-followers', 'dashboard.followerAlerts'], ['loyalty', 'dashboard.loyalty']]],
  ['account', 'sidebar.account', [['social', 'sidebar.social'], ['challenges', 'sidebar.challenges'], ['effects', 'dashboard.effects'], ['analytics', 'dashboard.analytics'], ['settings', 'dashboard.settings']]],
  ['desktopRuntime', 'sidebar.desktopRuntime', [['core', 'sidebar.desktopCore'], ['live-capture', 'sidebar.cloudCapture'], ['assets', 'sidebar.localAssets'], ['obs', 'sidebar.obs'], ['sync', 'sidebar.syncLogs'], ['release', 'sidebar.release']]],
];
const sidebarEntries = [['overview', 'sidebar.runtimeOverview'], ['live-capture', 'sidebar.cloudCapture'], ['overlays', 'sidebar.overlays'], ['rankings', 'rankings.title'], ['goals', 'sidebar.goals'], ['local-engine', 'sidebar.actions'], ['tts', 'sidebar.localTts'], ['comments', 'sidebar.comments'], ['obs', 'sidebar.obs'], ['sync', 'sidebar.syncLogs'], ['settings', 'dashboard.settings']];
const aliases = {
  '': 'overview', dashboard: 'overview', index: 'overview', actions: 'local-engine', tiktok: 'tiktok-readiness',
  'live-connect': 'live-input', onboarding: 'creator-setup', 'auto-replies': 'bot-replies', alerts: 'alerts-gifts',
  'alerts/gifts': 'alerts-gifts', 'alerts/likes': 'alerts-likes', 'alerts/followers': 'alerts-followers',
  leaderboard: 'rankings', 'top-rankers': 'top', goal: 'goals', subathon: 'goals',
};
function resolvePage(text) {
  let t = text || 'overview';
  t = t.replace(/^https?:\/\/[^/]*/i, '').replace(/^#/, '').replace(/^\//, '');
  t = t.replace(/^dashboard\/?/, '').replace(/^widget\/?/, '').replace(/\?.*$/, '').replace(/\/$/, '');
  return aliases[t] ?? t;
}
const pageFromLocation = (text) => (!text || text === '#' ? 'overview' : resolvePage(text));

const modules = [
  ['/dashboard', 'dashboard.overview'], ['/dashboard/tiktok', 'dashboard.tiktokConnection'], ['/dashboard/live-connect', 'dashboard.liveConnect'],
  ['/dashboard/live-test', 'dashboard.liveTest'], ['/dashboard/onboarding', 'dashboard.onboarding'], ['/dashboard/actions', 'sidebar.actions'],
  ['/dashboard/tts', 'dashboard.textToSpeech'], ['/dashboard/overlays', 'dashboard.widgetsOverlays'], ['/dashboard/top', 'sidebar.topRankings'],
  ['/dashboard/rankings', 'dashboard.rankings'], ['/dashboard/goals', 'sidebar.goals'], ['/dashboard/social', 'sidebar.social'],
  ['/dashboard/comments', 'sidebar.comments'], ['/dashboard/auto-replies', 'sidebar.autoReplies'], ['/dashboard/supporters', 'sidebar.supporters'],
  ['/dashboard/alerts/gifts', 'dashboard.giftAlerts'], ['/dashboard/alerts/likes', 'dashboard.likeAlerts'], ['/dashboard/alerts/followers', 'dashboard.followerAlerts'],
  ['/dashboard/loyalty', 'dashboard.loyalty'], ['/dashboard/challenges', 'sidebar.challenges'], ['/dashboard/effects', 'dashboard.effects'],
  ['/dashboard/analytics', 'dashboard.analytics'], ['/dashboard/settings', 'dashboard.settings'],
];
const moduleGroupOf = (path) => {
  if (path === '/dashboard' || ['/dashboard/tiktok', '/dashboard/live-', '/dashboard/onboarding'].some((p) => path.startsWith(p))) return 'setup';
  if (['/dashboard/actions', '/dashboard/tts', '/dashboard/overlays', '/dashboard/top', '/dashboard/rankings', '/dashboard/goals', '/dashboard/social'].some((p) => path.startsWith(p))) return 'studio';
  if (['/dashboard/comments', '/dashboard/auto-replies', '/dashboard/supporters', '/dashboard/alerts', '/dashboard/loyalty', '/dashboard/challenges', '/dashboard/effects'].some((p) => path.startsWith(p))) return 'supporters';
  return 'business';
};

// ---- state -------------------------------------------------------------------------------
const serviceOrigin = 'https://kavro.example';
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
  overlay: { overlay: null, at: 0 },
  rev: 0,
  staleEcho: false,
};
const received = [];
let connections = 0;

function buildView() {
  const d = dictionary(state.locale);
  const t = (key, values = {}) => (d[key] ?? key).replace(/\{(\w+)\}/g, (m, name) => (name in values ? String(values[name]) : m));
  const nav = (id) => ({ name: 'navigate', args: { page: id } });
  const known = pages.get(state.page);
  const languageToggle = { label: t('topbar.language'), title: t('title.interfaceLanguage'), icon: 'globe', intent: { name: 'toggleLocale', args: {} } };
  const shell = {
    screen: state.signedIn ? 'app' : 'signIn',
    locale: state.locale,
    direction: state.locale === 'ar' ? 'rtl' : 'ltr',
    page: state.page,
    location: state.location,
    busy: false,
    errorNotice: state.errorNotice,
    statusMessage: t('message.ready'),
    languageToggle,
    signIn: null,
    frame: null,
  };
  if (!state.signedIn) {
    shell.signIn = {
      brandName: 'KAVRO',
      brandSubtitle: t('brand.subtitle'),
      title: t('account.connect'),
      errorNotice: state.errorNotice,
      email: { label: t('account.email'), value: state.email, autofocus: true, intent: 'signIn.email' },
      password: { label: t('account.password'), generation: state.passwordGeneration, intent: 'signIn.password' },
      submit: { id: 'signIn', label: t('account.connect'), enabled: Boolean(state.email && state.password), intent: { name: 'signIn.submit', args: {} } },
    };
    return { type: 'view', rev: ++state.rev, shell, page: { id: state.page, kind: 'empty' } };
  }
  const group = groups.find(([, , list]) => list.some(([id]) => id === state.page));
  const shown = known ?? pages.get('overview');
  const tabGroups = (group ? [group] : groups).map(([id, label, list]) => ({
    id,
    label: t(label),
    pages: list.map(([pid, key]) => ({ id: pid, label: t(key), icon: pages.get(pid).icon, href: `#${pid}`, active: pid === state.page, intent: nav(pid) })),
  }));
  const index = group ? group[2].findIndex(([id]) => id === state.page) : 0;
  const total = group ? group[2].length : 1;
  const groupLabel = group ? t(group[1]) : t('page.current');
  const isOverview = state.page === 'overview';
  const actions = [
    { id: 'overview', label: t('page.overview'), icon: 'layout-dashboard', enabled: true, intent: nav('overview') },
    ...(known?.webPath
      ? [{ id: 'openWeb', label: t('page.openWeb'), icon: 'external-link', enabled: true, href: serviceOrigin + known.webPath, intent: { name: 'openExternal', args: { url: serviceOrigin + known.webPath } } }]
      : []),
    { id: 'syncNow', label: t('runtime.syncNow'), icon: 'refresh-cw', enabled: true, intent: { name: 'syncNow', args: {} } },
  ];
  const creatorName = 'Layla Live';
  shell.frame = {
    sidebar: {
      label: t('aria.sidebar'),
      logo: { href: '#overview', label: 'KAVRO desktop overview', wordmark: 'KAVRO', subtitle: t('brand.subtitle'), intent: nav('overview') },
      groupLabel: t('sidebar.main'),
      entries: sidebarEntries.map(([id, key]) => ({ id, label: t(key), icon: pages.get(id).icon, href: `#${id}`, active: id === state.page, intent: nav(id) })),
      card: { title: t('sidebar.cardTitle'), body: t('sidebar.cardBody') },
    },
    topbar: {
      kicker: t('topbar.kicker'),
      title: isOverview ? t('app.title') : t(shown.title),
      creatorName,
      capture: {
        running: false,
        button: { id: 'capture', label: t('account.connect'), enabled: Boolean(state.captureUsername), icon: 'play', intent: { name: 'capture.start', args: {} } },
        username: { label: t('capture.username'), placeholder: t('capture.usernamePlaceholder'), value: state.captureUsername, intent: 'capture.username' },
        status: { status: 'idle', label: t('capture.status.idle'), tone: 'idle' },
      },
      languageToggle,
      runtimeBadge: { status: 'ready', label: t('runtime.ready') },
      syncPill: { state: 'online', label: t('runtime.running') },
      notifications: {
        title: t('title.notifications'),
        count: 2,
        countText: '2',
        open: state.notificationsOpen,
        intent: { name: 'notifications.toggle', args: {} },
        popover: state.notificationsOpen
          ? {
              title: t('notifications.title'),
              subtitle: t('notifications.subtitle'),
              badge: t('notifications.badge', { count: 2 }),
              entries: [{ id: 'pendingUploads', tone: 'warning', title: t('notifications.pendingUploads'), detail: t('notifications.pendingUploadsDetail', { logs: 2, sessions: 0 }) }],
              recentLogsTitle: t('notifications.recentLogs'),
              recentLogs: [{ level: 'error', message: 'Sync failed: the service did not answer.' }, { level: 'info', message: 'Desktop runtime is ready.' }],
              empty: t('notifications.empty'),
              actions: [
                { id: 'viewDiagnostics', label: t('notifications.viewDiagnostics'), enabled: true, intent: nav('sync') },
                { id: 'uploadNow', label: t('notifications.uploadNow'), enabled: true, intent: { name: 'uploadNow', args: {} } },
              ],
            }
          : null,
      },
      avatar: creatorName.slice(0, 2).toUpperCase(),
    },
    errorNotice: state.errorNotice,
    header: isOverview
      ? null
      : {
          icon: known ? shown.icon : 'circle',
          groupLabel,
          title: t(shown.title),
          description: t(shown.description),
          progress: { groupLabel, text: t('page.sectionProgress', { current: index + 1, total }), current: index + 1, total },
          actions,
        },
    tabs: isOverview ? null : { label: t('aria.sidebar'), groups: tabGroups },
  };
  let page = { id: state.page, kind: known ? 'empty' : 'fallback' };
  if (state.page === 'web-dashboard') {
    const grouped = new Map();
    for (const [path, key] of modules) {
      const local = pageFromLocation(path);
      const url = serviceOrigin + path;
      const open = { name: 'openExternal', args: { url } };
      const link = {
        path, url, label: t(key), icon: pages.get(local)?.icon ?? 'globe',
        actions: pages.has(local)
          ? [{ id: 'local', label: t('dashboard.openLocal'), icon: 'monitor', enabled: true, intent: nav(local) }, { id: 'web', label: t('dashboard.openWeb'), icon: 'external-link', enabled: true, href: url, intent: open }]
          : [{ id: 'open', label: t('dashboard.open'), icon: 'external-link', enabled: true, href: url, intent: open }],
      };
      const g = moduleGroupOf(path);
      if (!grouped.has(g)) grouped.set(g, []);
      grouped.get(g).push(link);
    }
    const labels = { setup: ['dashboard.groupSetup', 'dashboard.groupSetupDesc'], studio: ['dashboard.groupStudio', 'dashboard.groupStudioDesc'], supporters: ['dashboard.groupSupporters', 'dashboard.groupSupportersDesc'], business: ['dashboard.groupBusiness', 'dashboard.groupBusinessDesc'] };
    page = {
      id: 'web-dashboard', kind: 'web-dashboard', title: t('dashboard.title'), widgetLinks: null, quickStart: null, archive: null,
      moduleGroups: ['setup', 'studio', 'supporters', 'business'].filter((g) => grouped.has(g)).map((g) => ({ id: g, label: t(labels[g][0]), description: t(labels[g][1]), links: grouped.get(g) })),
      help: t('dashboard.help'),
    };
  }
  return { type: 'view', rev: ++state.rev, shell, page };
}

// ---- server ------------------------------------------------------------------------------
const mime = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.webp': 'image/webp', '.json': 'application/json' };
const controls = new Set();
const overlays = new Set();
let effectCounter = 0;

const hello = () => ({ type: 'hello', locale: state.locale, direction: state.locale === 'ar' ? 'rtl' : 'ltr', dictionary: dictionary(state.locale), version: '0.1.13', bridge: false, overlayUrl: `http://127.0.0.1:${port}/?overlay=1` });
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
      for (const key of ['signedIn', 'errorNotice', 'notificationsOpen', 'staleEcho', 'passwordGeneration']) if (key in data) state[key] = data[key];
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
