// The view models of the mock core (dev/mock-core.mjs): the shell is built here from a copy of the
// core's page table, so navigation and the locale can be clicked through; page models come from
// the golden view files the core's tests write (tests/golden/views/<kind>.json), so the mock
// draws what the core sends. No product logic beyond that.
import { readdirSync, readFileSync } from 'node:fs';
import { basename, join } from 'node:path';

export const serviceOrigin = 'https://kavro.example';

/** The English table and the Arabic one over it (as the core merges them), and text in between. */
export function loadLocales(dir) {
  const en = JSON.parse(readFileSync(join(dir, 'en.json'), 'utf8'));
  const ar = { ...en, ...JSON.parse(readFileSync(join(dir, 'ar.json'), 'utf8')) };
  // English text to Arabic text, for the golden models (written in English). A text that two keys
  // translate differently stays English.
  const toArabic = new Map();
  const ambiguous = new Set();
  for (const [key, text] of Object.entries(en)) {
    const known = toArabic.get(text);
    if (known !== undefined && known !== ar[key]) ambiguous.add(text);
    else toArabic.set(text, ar[key]);
  }
  for (const text of ambiguous) toArabic.delete(text);
  return { en, ar, dictionary: (locale) => (locale === 'ar' ? ar : en), toArabic };
}

/** Every golden view by the page kind its file is named after. A broken file stops the mock. */
export function loadGoldenViews(dir) {
  const views = new Map();
  let files = [];
  try {
    files = readdirSync(dir).filter((name) => name.endsWith('.json'));
  } catch (error) {
    throw new Error(`mock-core: cannot read the golden views in ${dir}: ${error.message}`);
  }
  for (const file of files) {
    const path = join(dir, file);
    let view;
    try {
      view = JSON.parse(readFileSync(path, 'utf8'));
    } catch (error) {
      throw new Error(`mock-core: ${path} is not JSON: ${error.message}`);
    }
    if (view?.type !== 'view' || typeof view.page !== 'object' || view.page === null) {
      throw new Error(`mock-core: ${path} is not a view message`);
    }
    views.set(basename(file, '.json'), view);
  }
  return views;
}

// Fields that carry codes, addresses and intents, never words to translate.
const codeFields = new Set(['id', 'kind', 'intent', 'args', 'href', 'url', 'path', 'icon', 'state', 'status', 'tone', 'type', 'dir']);

/** The model with every English dictionary text in it replaced by its Arabic text. */
export function relocalise(value, toArabic) {
  if (typeof value === 'string') return toArabic.get(value) ?? value;
  if (Array.isArray(value)) return value.map((item) => relocalise(item, toArabic));
  if (typeof value !== 'object' || value === null) return value;
  return Object.fromEntries(
    Object.entries(value).map(([key, item]) => [key, codeFields.has(key) ? item : relocalise(item, toArabic)]),
  );
}

const frameKinds = new Set(['empty', 'fallback', 'sign-in']);

/** The page model of the golden view of the page's kind, with the page's id and in its locale. */
export function pageModel(state, goldens, locales) {
  const feature = frameKinds.has(state.page) ? undefined : goldens.get(state.page);
  const kind = feature ? state.page : pages.has(state.page) ? 'empty' : 'fallback';
  const golden = feature ?? goldens.get(kind);
  const page = golden ? { ...golden.page, id: state.page } : { id: state.page, kind };
  return state.locale === 'ar' ? relocalise(page, locales.toArabic) : page;
}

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
export function resolvePage(text) {
  let t = text || 'overview';
  t = t.replace(/^https?:\/\/[^/]*/i, '').replace(/^#/, '').replace(/^\//, '');
  t = t.replace(/^dashboard\/?/, '').replace(/^widget\/?/, '').replace(/\?.*$/, '').replace(/\/$/, '');
  return aliases[t] ?? t;
}
export const pageFromLocation = (text) => (!text || text === '#' ? 'overview' : resolvePage(text));

export function buildView(state, goldens, locales) {
  const d = locales.dictionary(state.locale);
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
    return { type: 'view', rev: ++state.rev, shell, page: pageModel({ ...state, page: 'overview' }, goldens, locales) };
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
  const page = state.pageModel ?? pageModel(state, goldens, locales);
  return { type: 'view', rev: ++state.rev, shell, page };
}

