// Messages of the control channel and the view models the core sends. The core computes every
// text and flag; these types only describe what arrives. Unknown fields are ignored.

export interface Intent {
  name: string;
  args: Record<string, unknown>;
}

export interface Action {
  id: string;
  label: string;
  enabled: boolean;
  intent: Intent;
  icon?: string;
  href?: string;
  title?: string;
  /** Its call is waiting for the service: the button shows the wait and takes no click. */
  busy?: boolean;
}

export interface OverlayRecord {
  id?: string;
  type?: string;
  title?: string;
  message?: string;
  mediaUrl?: string;
  position?: string;
  /** The rule's gift picture and the viewer's avatar, when the engine has them. */
  giftImageUrl?: string;
  avatarUrl?: string;
  /** The rule's display controls as the rule holds them; checked before they are drawn. */
  style?: OverlayStyle | null;
}

export interface OverlayStyle {
  showName?: unknown;
  nameSize?: unknown;
  messageSize?: unknown;
  avatarSize?: unknown;
  nameColor?: unknown;
  messageColor?: unknown;
  borderColor?: unknown;
  nameFont?: unknown;
  messageFont?: unknown;
}

export interface OverlayMessage {
  overlay: OverlayRecord | null;
  at: number;
}

export interface LanguageToggle {
  label: string;
  title: string;
  icon: string;
  intent: Intent;
}

/** A text field the core fills: each edit sends `{name: intent, args: {value}}`. */
export interface FieldModel {
  label: string;
  value: string;
  placeholder: string;
  intent: string;
}

export interface PasswordModel {
  label: string;
  generation: number;
  intent: string;
}

export interface SignInModel {
  brandName: string;
  brandSubtitle: string;
  title: string;
  errorNotice: string;
  /** Said when this PC cannot keep the sign-in past this run; empty otherwise. */
  storageNotice: string;
  email: Omit<FieldModel, 'placeholder'> & { autofocus: boolean };
  password: PasswordModel;
  submit: Action;
}

export interface NavEntry {
  id: string;
  label: string;
  icon: string;
  href: string;
  active: boolean;
  intent: Intent;
}

export interface SidebarModel {
  label: string;
  logo: { href: string; label: string; wordmark: string; subtitle: string; intent: Intent };
  groupLabel: string;
  entries: NavEntry[];
  card: { title: string; body: string };
}

export type Tone = 'ok' | 'idle' | 'warning' | 'danger';

export interface CaptureModel {
  running: boolean;
  button: Action;
  username: FieldModel;
  status: { status: string; label: string; tone: Tone };
  /** The service hears the live but this PC's input is off: the next step, beside "connected". */
  startInput?: (Action & { hint?: string }) | null;
}

export interface NotificationEntry {
  id: string;
  tone: Tone;
  title: string;
  detail: string;
}

export interface NotificationsModel {
  title: string;
  count: number;
  countText: string;
  open: boolean;
  intent: Intent;
  /** Closes the popover; sent again when already closed it changes nothing. */
  closeIntent: Intent;
  popover: {
    title: string;
    subtitle: string;
    badge: string;
    entries: NotificationEntry[];
    recentLogsTitle: string;
    recentLogs: { level: string; message: string }[];
    empty: string;
    actions: Action[];
  } | null;
}

export interface TopbarModel {
  kicker: string;
  title: string;
  creatorName: string;
  capture: CaptureModel | null;
  languageToggle: LanguageToggle;
  runtimeBadge: { status: string; label: string };
  syncPill: { state: string; label: string };
  /** Live input gets no answers: events may have been missed (null while it is healthy). */
  missedEvents?: { label: string; detail: string } | null;
  notifications: NotificationsModel | null;
  avatar: string;
}

export interface HeaderModel {
  icon: string;
  groupLabel: string;
  title: string;
  description: string;
  progress: { groupLabel: string; text: string; current: number; total: number };
  actions: Action[];
}

export interface TabsModel {
  label: string;
  groups: { id: string; label: string; pages: NavEntry[] }[];
}

/** The short-lived notice of the last action's result; a new serial for every message. */
export interface ToastModel {
  serial: number;
  text: string;
  failure: boolean;
}

/** One line of the stage's queue: running, waiting ("queued") or the last that ended. */
export interface StageRow {
  id: string;
  state: string;
  stateLabel: string;
  rule: string;
  user: string;
}

/** The docked stage: the overlay at scene scale beside a compact queue. */
export interface StageModel {
  title: string;
  open: boolean;
  toggle: Action;
  screenLabel: string;
  empty: string;
  queueTitle: string;
  waiting: { id: string; label: string; value: string };
  paused: boolean;
  pausedLabel: string;
  rows: StageRow[];
  queueEmpty: string;
  actions: Action[];
}

export interface FrameModel {
  sidebar: SidebarModel;
  topbar: TopbarModel;
  errorNotice: string;
  toast: ToastModel | null;
  header: HeaderModel | null;
  tabs: TabsModel | null;
  /** Absent from an older core: then the window shows no stage. */
  stage?: StageModel | null;
}

export interface ShellModel {
  screen: 'signIn' | 'app';
  locale: string;
  direction: 'rtl' | 'ltr';
  page: string;
  location: string;
  busy: boolean;
  errorNotice: string;
  statusMessage: string;
  languageToggle: LanguageToggle;
  signIn: SignInModel | null;
  frame: FrameModel | null;
}

/** Every page model carries its id and kind; the rest depends on the kind. */
export interface PageModel {
  id: string;
  kind: string;
  [field: string]: unknown;
}

export interface HelloMessage {
  type: 'hello';
  locale: string;
  direction: 'rtl' | 'ltr';
  dictionary: Record<string, string>;
  version: string;
  bridge: boolean;
  overlayUrl: string;
}

export interface ViewMessage {
  type: 'view';
  rev?: number;
  shell: ShellModel;
  page: PageModel;
}

export interface OverlayEnvelope {
  type: 'overlay';
  message: OverlayMessage | null;
}

export interface EffectMessage {
  type: 'effect';
  id: string;
  effect: string;
  args?: Record<string, unknown>;
}

export type CoreMessage = HelloMessage | ViewMessage | OverlayEnvelope | EffectMessage;

export interface EffectResult {
  ok: boolean;
  message?: string;
  value?: unknown;
}

export interface VoiceInfo {
  name: string;
  lang: string;
  voiceURI: string;
  default: boolean;
}

export type UiMessage =
  | { type: 'auth'; secret: string; window?: string }
  | { type: 'intent'; name: string; args: Record<string, unknown> }
  | ({ type: 'effectDone'; id: string } & EffectResult)
  | { type: 'painted'; id: string }
  | { type: 'voices'; voices: VoiceInfo[]; speech: boolean }
  | { type: 'error'; message: string; filename: string; line: number; column: number }
  | { type: 'rejection'; reason: string };

const coreTypes = new Set(['hello', 'view', 'overlay', 'effect']);

/** Reads one text frame; anything that is not a known core message gives null. */
export function parseCoreMessage(text: string): CoreMessage | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const type = (value as { type?: unknown }).type;
  if (typeof type !== 'string' || !coreTypes.has(type)) return null;
  if (type === 'view') {
    const shell = (value as { shell?: unknown }).shell;
    if (typeof shell !== 'object' || shell === null) return null;
  }
  if (type === 'effect') {
    const e = value as Partial<EffectMessage>;
    if (typeof e.id !== 'string' || typeof e.effect !== 'string') return null;
  }
  return value as CoreMessage;
}
