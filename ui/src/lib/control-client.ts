import { reconnectDelay } from './backoff';
import { parseCoreMessage, type CoreMessage, type UiMessage } from './protocol';

declare global {
  interface Window {
    /** Set by the desktop host on its own pages; absent in an ordinary browser. */
    kavroSession?: unknown;
  }
}

export type ConnectionState = 'connecting' | 'open' | 'closed';

export interface ChannelHandlers {
  onMessage(message: CoreMessage): void;
  onState(state: ConnectionState): void;
  /** Runs right after the socket opened (and authenticated, when a secret is known). */
  onOpen?(): void;
  /** The core closed the channel for want of a valid secret (close code 1008). */
  onRefused?(): void;
}

/** The close code the core uses for a missing or wrong secret. */
const policyClose = 1008;

export function channelUrl(path: string, location: Location = window.location): string {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${location.host}${path}`;
}

/**
 * One WebSocket to the core that comes back by itself: reconnects with back-off after any close,
 * authenticates first when a secret is known (from the desktop host, or handed to this tab by a
 * one-time link), and drops what is sent while closed (the core rebuilds the whole view on
 * reconnect, so nothing needs replaying).
 */
export class ControlChannel {
  private socket: WebSocket | null = null;
  private attempt = 0;
  private timer: number | undefined;
  private stopped = false;

  constructor(
    private readonly url: string,
    private readonly handlers: ChannelHandlers,
    private readonly secret: () => string | null = sessionSecret,
    private readonly capability: () => string | null = windowCapability,
  ) {}

  start(): void {
    this.stopped = false;
    this.connect();
  }

  stop(): void {
    this.stopped = true;
    window.clearTimeout(this.timer);
    const socket = this.socket;
    this.socket = null;
    socket?.close();
  }

  send(message: UiMessage): boolean {
    const socket = this.socket;
    if (socket?.readyState !== WebSocket.OPEN) return false;
    socket.send(JSON.stringify(message));
    return true;
  }

  private connect(): void {
    this.handlers.onState('connecting');
    let socket: WebSocket;
    try {
      socket = new WebSocket(this.url);
    } catch {
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      if (this.socket !== socket) return;
      this.attempt = 0;
      const secret = this.secret();
      const capability = this.capability();
      if (secret !== null) {
        const auth: UiMessage =
          capability === null ? { type: 'auth', secret } : { type: 'auth', secret, window: capability };
        socket.send(JSON.stringify(auth));
      }
      this.handlers.onState('open');
      this.handlers.onOpen?.();
    };
    socket.onmessage = (event: MessageEvent) => {
      if (this.socket !== socket || typeof event.data !== 'string') return;
      const message = parseCoreMessage(event.data);
      if (message) this.handlers.onMessage(message);
    };
    socket.onclose = (event: CloseEvent) => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.handlers.onState('closed');
      if (event.code === policyClose) this.handlers.onRefused?.();
      this.scheduleReconnect();
    };
  }

  private scheduleReconnect(): void {
    if (this.stopped) return;
    const delay = reconnectDelay(this.attempt);
    this.attempt += 1;
    window.clearTimeout(this.timer);
    this.timer = window.setTimeout(() => {
      if (!this.stopped) this.connect();
    }, delay);
  }
}

/** Where a browser tab keeps the secret a one-time link handed over: this tab only, for its life. */
export const secretStorageKey = 'kavro.session';
/** Where the app window the host opened keeps its own capability (the native commands' key). */
export const windowStorageKey = 'kavro.window';

/** The parts of the browser the secret's hand-over touches (tests pass their own). */
export interface SecretPlaces {
  location: Pick<Location, 'hash' | 'pathname' | 'search' | 'replace'>;
  history: Pick<History, 'replaceState' | 'state'>;
  /** Null where the browser refuses storage. */
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
}

function tabStorage(): SecretPlaces['storage'] {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

function browserPlaces(): SecretPlaces {
  return { location: window.location, history: window.history, storage: tabStorage() };
}

/**
 * Moves a secret handed over in the address (`#session=<secret>`, where a one-time link leads,
 * with `&window=<capability>` for the app window the host opened) into this tab's session
 * storage, and takes it out of the address at once, so that it is not left in the address bar, a
 * copied link or the history entry. True when one was there.
 */
export function takeSecretFromAddress(places: SecretPlaces = browserPlaces()): boolean {
  const handed = /^#session=([0-9A-Za-z]+)(?:&window=([0-9A-Za-z]+))?$/.exec(places.location.hash);
  const secret = handed?.[1];
  if (!secret) return false;
  const capability = handed[2];
  try {
    places.storage?.setItem(secretStorageKey, secret);
    if (capability) {
      places.storage?.setItem(windowStorageKey, capability);
    } else {
      places.storage?.removeItem(windowStorageKey);
    }
  } catch {
    // Storage refused (full or disabled): the channel will be refused and say how to get in.
  }
  places.history.replaceState(places.history.state, '', places.location.pathname + places.location.search);
  return true;
}

/** The desktop host's secret, else the one this tab was handed, else null. */
export function sessionSecret(places: Pick<SecretPlaces, 'storage'> = browserPlaces()): string | null {
  if (typeof window.kavroSession === 'string') return window.kavroSession;
  try {
    return places.storage?.getItem(secretStorageKey) ?? null;
  } catch {
    return null;
  }
}

/** The app window's capability this tab was handed, else null. */
export function windowCapability(places: Pick<SecretPlaces, 'storage'> = browserPlaces()): string | null {
  try {
    return places.storage?.getItem(windowStorageKey) ?? null;
  } catch {
    return null;
  }
}

/**
 * After the core refused this tab's secret (or it had none): forgets it and goes to the page that
 * says how to get a new link. True when it left; the desktop window, whose secret comes from the
 * host, stays and goes on reconnecting.
 */
export function leaveForWayIn(places: SecretPlaces = browserPlaces()): boolean {
  if (typeof window.kavroSession === 'string') return false;
  try {
    places.storage?.removeItem(secretStorageKey);
    places.storage?.removeItem(windowStorageKey);
  } catch {
    // Nothing kept, or nothing to keep it in.
  }
  places.location.replace('/way-in');
  return true;
}
