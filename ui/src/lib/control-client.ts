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
}

export function channelUrl(path: string, location: Location = window.location): string {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${location.host}${path}`;
}

/**
 * One WebSocket to the core that comes back by itself: reconnects with back-off after any close,
 * authenticates first when the desktop host handed over a secret, and drops what is sent while
 * closed (the core rebuilds the whole view on reconnect, so nothing needs replaying).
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
      if (secret !== null) socket.send(JSON.stringify({ type: 'auth', secret } satisfies UiMessage));
      this.handlers.onState('open');
      this.handlers.onOpen?.();
    };
    socket.onmessage = (event: MessageEvent) => {
      if (this.socket !== socket || typeof event.data !== 'string') return;
      const message = parseCoreMessage(event.data);
      if (message) this.handlers.onMessage(message);
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.handlers.onState('closed');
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

export function sessionSecret(): string | null {
  return typeof window.kavroSession === 'string' ? window.kavroSession : null;
}
