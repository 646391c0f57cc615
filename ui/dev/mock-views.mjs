// The view models of the mock core (dev/mock-core.mjs), so navigation and the locale can be clicked
// through: page models and the frame's sections come from the golden view files the core's tests
// write (tests/golden/views/<kind>.json), so the mock draws what the core sends; the shell around
// them is built here, with each page's title, description and web address from the core's page
// table (tests/golden/pages.json).
// No product logic beyond that.
import { readdirSync, readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const serviceOrigin = 'https://kavro.example';

/** The English table and the Arabic one over it (as the core merges them), and text in between. */
export function loadLocales(dir) {
  const en = JSON.parse(readFileSync(join(dir, 'en.json'), 'utf8'));
  const ar = { ...en, ...JSON.parse(readFileSync(join(dir, 'ar.json'), 'utf8')) };
  // English text to Arabic text, for the golden models (written in English). Where keys with the
  // same English text differ in Arabic, most of them agree: their text is taken.
  const counts = new Map();
  for (const [key, text] of Object.entries(en)) {
    if (!counts.has(text)) counts.set(text, new Map());
    const choices = counts.get(text);
    choices.set(ar[key], (choices.get(ar[key]) ?? 0) + 1);
  }
  const toArabic = new Map(
    [...counts].map(([text, choices]) => [text, [...choices].reduce((best, next) => (next[1] > best[1] ? next : best))[0]]),
  );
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
  const featureKind = pages.get(state.page)?.kind ?? state.page;
  const feature = frameKinds.has(featureKind) ? undefined : goldens.get(featureKind);
  const kind = feature ? featureKind : pages.has(state.page) ? 'empty' : 'fallback';
  const golden = feature ?? goldens.get(kind);
  const page = golden ? { ...golden.page, id: state.page } : { id: state.page, kind };
  return state.locale === 'ar' ? relocalise(page, locales.toArabic) : page;
}

/**
 * The core's page table (tests/golden/pages.json, written by the core's golden test): each page's
 * id, the kind it is drawn as, its title, description and web address, and the aliases.
 */
function loadPageTable() {
  const path = fileURLToPath(new URL('../../tests/golden/pages.json', import.meta.url));
  let table;
  try {
    table = JSON.parse(readFileSync(path, 'utf8'));
  } catch (error) {
    throw new Error(`mock-core: cannot read the page table ${path}: ${error.message}`);
  }
  if (!Array.isArray(table?.pages) || typeof table.aliases !== 'object' || table.aliases === null) {
    throw new Error(`mock-core: ${path} has no pages and aliases`);
  }
  return table;
}
const table = loadPageTable();
const pageTable = table.pages;
const pages = new Map(pageTable.map((p) => [p.id, p]));

/**
 * The sections and the sidebar as the core lays them out, with each page's icon: the fallback
 * page's frame lists every section, so the mock keeps no copy of its own.
 */
function frameLayout(goldens) {
  const frame = goldens.get('fallback')?.shell?.frame;
  if (!Array.isArray(frame?.tabs?.groups) || !Array.isArray(frame?.sidebar?.entries)) {
    throw new Error('mock-core: tests/golden/views/fallback.json has no tab groups and sidebar entries to lay the frame out from');
  }
  const link = ({ id, label, icon }) => ({ id, label, icon });
  return {
    groups: frame.tabs.groups.map((group) => ({ id: group.id, label: group.label, pages: group.pages.map(link) })),
    sidebar: frame.sidebar.entries.map(link),
  };
}

const aliases = table.aliases;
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
      storageNotice: '',
      email: { label: t('account.email'), value: state.email, autofocus: true, intent: 'signIn.email' },
      password: { label: t('account.password'), generation: state.passwordGeneration, intent: 'signIn.password' },
      submit: { id: 'signIn', label: t('account.connect'), enabled: Boolean(state.email && state.password), intent: { name: 'signIn.submit', args: {} } },
    };
    return { type: 'view', rev: ++state.rev, shell, page: pageModel({ ...state, page: 'overview' }, goldens, locales) };
  }
  // The layout's words are English; the Arabic screen says them through the dictionaries.
  const say = (text) => (state.locale === 'ar' ? (locales.toArabic.get(text) ?? text) : text);
  const layout = frameLayout(goldens);
  const link = (entry) => ({ ...entry, label: say(entry.label), href: `#${entry.id}`, active: entry.id === state.page, intent: nav(entry.id) });
  const group = layout.groups.find((g) => g.pages.some((p) => p.id === state.page));
  const shown = known ?? pages.get('overview');
  const icon = layout.groups.flatMap((g) => g.pages).find((p) => p.id === state.page)?.icon ?? 'circle';
  const tabGroups = (group ? [group] : layout.groups).map((g) => ({ id: g.id, label: say(g.label), pages: g.pages.map(link) }));
  const index = group ? group.pages.findIndex((p) => p.id === state.page) : 0;
  const total = group ? group.pages.length : 1;
  const groupLabel = group ? say(group.label) : t('page.current');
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
      logo: { href: '#overview', label: t('aria.logo'), wordmark: 'KAVRO', subtitle: t('brand.subtitle'), intent: nav('overview') },
      groupLabel: t('sidebar.main'),
      entries: layout.sidebar.map(link),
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
        closeIntent: { name: 'notifications.close', args: {} },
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
    toast: null,
    header: isOverview
      ? null
      : {
          icon: known ? icon : 'circle',
          groupLabel,
          title: t(shown.title),
          description: t(shown.description),
          progress: { groupLabel, text: t('page.sectionProgress', { current: index + 1, total }), current: index + 1, total },
          actions,
        },
    tabs: isOverview ? null : { label: t('aria.sidebar'), groups: tabGroups },
    stage: {
      title: t('stage.title'),
      open: state.stageOpen !== false,
      toggle: {
        id: 'stage',
        label: t(state.stageOpen !== false ? 'stage.hide' : 'stage.show'),
        icon: state.stageOpen !== false ? 'chevron-down' : 'chevron-up',
        enabled: true,
        intent: { name: 'stage.toggle', args: {} },
      },
      screenLabel: t('stage.screen'),
      empty: t('stage.nothing'),
      queueTitle: t('stage.queue'),
      waiting: { id: 'waiting', label: t('engine.waiting'), value: '1' },
      paused: false,
      pausedLabel: t('engine.paused'),
      rows: [
        { id: 'job-2', state: 'running', stateLabel: t('engine.running'), rule: 'Rose thank-you', user: 'layla.live' },
        { id: 'job-3', state: 'queued', stateLabel: t('engine.queued'), rule: 'Follower welcome', user: 'omar' },
        { id: 'job-1', state: 'completed', stateLabel: t('engine.completed'), rule: 'Like burst', user: 'sara' },
      ],
      queueEmpty: t('stage.queueEmpty'),
      actions: [
        { id: 'pause', label: t('stage.pause'), icon: 'pause', enabled: true, intent: { name: 'engine.pause', args: { value: true } } },
        { id: 'clearQueue', label: t('engine.clearQueue'), icon: 'trash-2', enabled: true, intent: { name: 'engine.clearQueue', args: {} } },
      ],
    },
  };
  const page = state.pageModel ?? pageModel(state, goldens, locales);
  return { type: 'view', rev: ++state.rev, shell, page };
}

