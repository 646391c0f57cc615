import { useCallback, useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { ControlChannel, channelUrl, leaveForWayIn, type ConnectionState } from '../lib/control-client';
import { runEffect, watchVoices } from '../lib/effects';
import { installErrorHooks } from '../lib/error-hooks';
import { shouldReplaceLocation } from '../lib/history';
import type { HelloMessage, Intent, OverlayRecord, UiMessage, ViewMessage } from '../lib/protocol';

export interface CoreState {
  connection: ConnectionState;
  hello: HelloMessage | null;
  view: ViewMessage | null;
  overlay: OverlayRecord | null;
}

export interface Core extends CoreState {
  sendIntent: (intent: Intent) => void;
  /** Tells the core this view painted the overlay record (its latency figure). */
  sendPainted: (id: string) => void;
}

/** Sets the document's language and direction (and the body's) the way the core asks. */
export function applyDirection(locale: string, direction: string): void {
  const root = document.documentElement;
  if (locale) root.lang = locale;
  if (direction === 'rtl' || direction === 'ltr') {
    root.dir = direction;
    document.body.dir = direction;
  }
}

function currentLocation() {
  return { hash: window.location.hash, path: window.location.pathname };
}

/**
 * The application's connection to the core: holds the latest hello, view and overlay, keeps the
 * address fragment in step with the core's page, runs effects and reports errors and voices.
 */
export function useCore(scrollContainer: () => HTMLElement | null): Core {
  const [state, setState] = useState<CoreState>({ connection: 'connecting', hello: null, view: null, overlay: null });
  const channelRef = useRef<ControlChannel | null>(null);
  const scrollRef = useRef(scrollContainer);

  useEffect(() => {
    scrollRef.current = scrollContainer;
  }, [scrollContainer]);

  useEffect(() => {
    let lastRev = -1;
    let lastLocation: string | null = null;
    let stopVoices: (() => void) | null = null;
    // Errors raised while the channel is down wait for it (a few only: a storm of them says no more).
    const pending: UiMessage[] = [];
    const channel = new ControlChannel(channelUrl('/control'), {
      onState(connection) {
        setState((s) => ({ ...s, connection }));
      },
      onRefused() {
        if (leaveForWayIn()) channel.stop();
      },
      onOpen() {
        lastRev = -1;
        lastLocation = null;
        channel.send({ type: 'intent', name: 'location', args: currentLocation() });
        for (const message of pending.splice(0)) channel.send(message);
      },
      onMessage(message) {
        switch (message.type) {
          case 'hello':
            applyDirection(message.locale, message.direction);
            setState((s) => ({ ...s, hello: message }));
            watchVoicesOnce();
            break;
          case 'view': {
            const rev = typeof message.rev === 'number' ? message.rev : lastRev + 1;
            if (rev < lastRev) break;
            lastRev = rev;
            const { shell } = message;
            applyDirection(shell.locale, shell.direction);
            if (shouldReplaceLocation(shell.location, window.location.hash, lastLocation)) {
              history.replaceState(null, '', shell.location);
            }
            lastLocation = shell.location;
            // Commit at once: effects that follow this view (scrolling to the top) act on it.
            flushSync(() => setState((s) => ({ ...s, view: message })));
            break;
          }
          case 'overlay':
            setState((s) => ({ ...s, overlay: message.message?.overlay ?? null }));
            break;
          case 'effect':
            void runEffect(message, { scrollContainer: () => scrollRef.current() }).then((result) => {
              channel.send({ type: 'effectDone', id: message.id, ...result });
            });
            break;
        }
      },
    });
    channelRef.current = channel;

    // The voice list is reported after each hello, so a reconnected core learns it again.
    const watchVoicesOnce = () => {
      stopVoices?.();
      stopVoices = watchVoices((voices, speech) => channel.send({ type: 'voices', voices, speech }));
    };

    const onLocation = () => channel.send({ type: 'intent', name: 'location', args: currentLocation() });
    window.addEventListener('hashchange', onLocation);
    window.addEventListener('popstate', onLocation);
    const stopHooks = installErrorHooks((message) => {
      if (!channel.send(message) && pending.length < 20) pending.push(message);
    });
    channel.start();
    return () => {
      stopHooks();
      stopVoices?.();
      window.removeEventListener('hashchange', onLocation);
      window.removeEventListener('popstate', onLocation);
      channel.stop();
      channelRef.current = null;
    };
  }, []);

  const sendIntent = useCallback((intent: Intent) => {
    channelRef.current?.send({ type: 'intent', name: intent.name, args: intent.args });
  }, []);
  const sendPainted = useCallback((id: string) => {
    channelRef.current?.send({ type: 'painted', id });
  }, []);
  return { ...state, sendIntent, sendPainted };
}
