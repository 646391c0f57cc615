// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ControlChannel,
  leaveForWayIn,
  secretStorageKey,
  sessionSecret,
  takeSecretFromAddress,
  windowCapability,
  windowStorageKey,
  type SecretPlaces,
} from './control-client';

/** An address bar, a history and this tab's session storage (the real one of the test window). */
function places(hash: string, { pathname = '/', search = '' } = {}) {
  const replaced: string[] = [];
  const location = { hash, pathname, search, replace: vi.fn() };
  const history = {
    state: { kept: true },
    replaceState: vi.fn((_state: unknown, _unused: string, url?: string | URL | null) => {
      replaced.push(String(url));
      location.hash = '';
    }),
  };
  return { location, history, storage: window.sessionStorage, replaced } satisfies SecretPlaces & { replaced: string[] };
}

beforeEach(() => {
  window.sessionStorage.clear();
  delete window.kavroSession;
});

describe('the secret handed over in the address', () => {
  it('moves into session storage and out of the address, keeping the path and query', () => {
    const tab = places('#session=0a1B2c', { pathname: '/', search: '?lang=en' });
    expect(takeSecretFromAddress(tab)).toBe(true);
    expect(window.sessionStorage.getItem(secretStorageKey)).toBe('0a1B2c');
    expect(tab.replaced).toEqual(['/?lang=en']);
    expect(tab.history.replaceState).toHaveBeenCalledWith({ kept: true }, '', '/?lang=en');
    expect(sessionSecret(tab)).toBe('0a1B2c');
  });

  it("keeps the app window's capability beside the secret, and drops an old one with a plain link", () => {
    const appWindow = places('#session=abc&window=W1nd0w');
    expect(takeSecretFromAddress(appWindow)).toBe(true);
    expect(appWindow.replaced).toEqual(['/']);
    expect(sessionSecret(appWindow)).toBe('abc');
    expect(windowCapability(appWindow)).toBe('W1nd0w');

    expect(takeSecretFromAddress(places('#session=def'))).toBe(true);
    expect(window.sessionStorage.getItem(windowStorageKey)).toBeNull();
    expect(windowCapability()).toBeNull();
  });

  it.each([
    '',
    '#',
    '#obs',
    '#session=',
    '#session=a b',
    '#session=abc&x=1',
    '#session=abc&window=',
    '#session=abc&window=a b',
    '#window=abc',
    '#/session=abc',
    '#xsession=abc',
  ])(
    'leaves a fragment that hands nothing over alone: %j',
    (hash) => {
      const tab = places(hash);
      expect(takeSecretFromAddress(tab)).toBe(false);
      expect(tab.history.replaceState).not.toHaveBeenCalled();
      expect(window.sessionStorage.getItem(secretStorageKey)).toBeNull();
    },
  );

  it('still leaves the address when the storage refuses it', () => {
    const tab = {
      ...places('#session=abc'),
      storage: {
        getItem: () => null,
        setItem: () => {
          throw new Error('QuotaExceededError');
        },
        removeItem: () => undefined,
      },
    };
    expect(takeSecretFromAddress(tab)).toBe(true);
    expect(tab.replaced).toEqual(['/']);
    expect(sessionSecret(tab)).toBeNull();
  });

  it("takes the desktop host's secret over the tab's, and survives a storage that throws", () => {
    window.sessionStorage.setItem(secretStorageKey, 'tab');
    expect(sessionSecret()).toBe('tab');
    window.kavroSession = 'host';
    expect(sessionSecret()).toBe('host');
    delete window.kavroSession;
    const broken = {
      getItem: () => {
        throw new Error('SecurityError');
      },
      setItem: () => undefined,
      removeItem: () => undefined,
    };
    expect(sessionSecret({ storage: broken })).toBeNull();
    expect(sessionSecret({ storage: null })).toBeNull();
  });
});

describe('a refused secret', () => {
  it('is forgotten in a browser tab, which goes to the way-in page', () => {
    window.sessionStorage.setItem(secretStorageKey, 'stale');
    const tab = places('');
    expect(leaveForWayIn(tab)).toBe(true);
    expect(window.sessionStorage.getItem(secretStorageKey)).toBeNull();
    expect(tab.location.replace).toHaveBeenCalledWith('/way-in');
  });

  it('leaves the desktop window where it is', () => {
    window.kavroSession = 'host';
    const tab = places('');
    expect(leaveForWayIn(tab)).toBe(false);
    expect(tab.location.replace).not.toHaveBeenCalled();
  });
});

/** A WebSocket the test opens and closes by hand. */
class FakeSocket {
  static last: FakeSocket | null = null;
  static readonly OPEN = 1;
  readyState = 0;
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onclose: ((event: { code: number }) => void) | null = null;
  constructor(public url: string) {
    FakeSocket.last = this;
  }
  send(data: string) {
    this.sent.push(data);
  }
  close() {}
  open() {
    this.readyState = FakeSocket.OPEN;
    this.onopen?.();
  }
}

function lastSocket(): FakeSocket {
  if (!FakeSocket.last) throw new Error('no socket was opened');
  return FakeSocket.last;
}

describe('the control channel', () => {
  beforeEach(() => {
    vi.stubGlobal('WebSocket', FakeSocket);
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("sends the tab's secret first, and reports a policy close as a refusal", () => {
    window.sessionStorage.setItem(secretStorageKey, 'tab-secret');
    const onRefused = vi.fn();
    const channel = new ControlChannel('ws://127.0.0.1:1/control', {
      onMessage() {},
      onState() {},
      onOpen: () => channel.send({ type: 'intent', name: 'location', args: {} }),
      onRefused,
    });
    channel.start();
    const socket = lastSocket();
    socket.open();
    expect(socket.sent.map((frame) => JSON.parse(frame) as unknown)).toEqual([
      { type: 'auth', secret: 'tab-secret' },
      { type: 'intent', name: 'location', args: {} },
    ]);

    socket.onclose?.({ code: 1006 });
    expect(onRefused).not.toHaveBeenCalled();
    vi.runOnlyPendingTimers();
    lastSocket().onclose?.({ code: 1008 });
    expect(onRefused).toHaveBeenCalledTimes(1);
    channel.stop();
  });

  it("adds the app window's capability to the secret when this tab holds one", () => {
    window.sessionStorage.setItem(secretStorageKey, 'tab-secret');
    window.sessionStorage.setItem(windowStorageKey, 'capability');
    const channel = new ControlChannel('ws://127.0.0.1:1/control', { onMessage() {}, onState() {} });
    channel.start();
    const socket = lastSocket();
    socket.open();
    expect(socket.sent.map((frame) => JSON.parse(frame) as unknown)).toEqual([
      { type: 'auth', secret: 'tab-secret', window: 'capability' },
    ]);
    channel.stop();
  });
});
