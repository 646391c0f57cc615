import { useCallback, useEffect, useRef, useState } from 'react';
import { ControlChannel, channelUrl } from '../lib/control-client';
import { runEffect } from '../lib/effects';
import type { OverlayRecord } from '../lib/protocol';
import { OverlayLayer } from './overlay-card';

/** What the core may ask of the overlay page: its sounds and speech, nothing of the window's. */
const overlayEffects = new Set(['audio.play', 'audio.stop', 'speech.play', 'speech.cancel']);

/**
 * The page OBS loads as a browser source: a transparent viewport that draws the latest overlay
 * record of the overlay stream, and plays the sounds and speech the core sends there (OBS hears
 * them through the source's audio). It answers each sound when it ends and each record once
 * painted.
 */
export function OverlayPage() {
  const [record, setRecord] = useState<OverlayRecord | null>(null);
  const channelRef = useRef<ControlChannel | null>(null);

  useEffect(() => {
    // The page's key (from its address, as the app gave it to OBS) goes with its socket: without
    // it the page still shows the cards, but is sent no sound or speech.
    const key = new URLSearchParams(window.location.search).get('key');
    const path = key ? `/overlay?key=${encodeURIComponent(key)}` : '/overlay';
    const channel = new ControlChannel(
      channelUrl(path),
      {
        onMessage(message) {
          if (message.type === 'overlay') setRecord(message.message?.overlay ?? null);
          if (message.type === 'effect') {
            const answer = overlayEffects.has(message.effect)
              ? runEffect(message, { scrollContainer: () => null })
              : Promise.resolve({ ok: false, message: `Not an overlay effect: ${message.effect}` });
            void answer.then((result) => channel.send({ type: 'effectDone', id: message.id, ...result }));
          }
        },
        onState() {},
        // A fresh connection starts from what the server has stored; until it says otherwise,
        // there is nothing to show.
        onOpen: () => setRecord(null),
      },
      () => null,
    );
    channelRef.current = channel;
    channel.start();
    return () => {
      channel.stop();
      channelRef.current = null;
    };
  }, []);

  const painted = useCallback((id: string) => {
    channelRef.current?.send({ type: 'painted', id });
  }, []);

  return (
    <main className="overlay-page">
      <OverlayLayer record={record} onPainted={painted} />
    </main>
  );
}
