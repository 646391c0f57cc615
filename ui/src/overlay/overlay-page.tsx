import { useEffect, useState } from 'react';
import { ControlChannel, channelUrl } from '../lib/control-client';
import type { OverlayRecord } from '../lib/protocol';
import { OverlayLayer } from './overlay-card';

/**
 * The page OBS loads as a browser source: a transparent viewport that draws the latest overlay
 * record of the read-only overlay stream and nothing else.
 */
export function OverlayPage() {
  const [record, setRecord] = useState<OverlayRecord | null>(null);

  useEffect(() => {
    const channel = new ControlChannel(
      channelUrl('/overlay'),
      {
        onMessage(message) {
          if (message.type === 'overlay') setRecord(message.message?.overlay ?? null);
        },
        onState() {},
        // A fresh connection starts from what the server has stored; until it says otherwise,
        // there is nothing to show.
        onOpen: () => setRecord(null),
      },
      () => null,
    );
    channel.start();
    return () => channel.stop();
  }, []);

  return (
    <main className="overlay-page">
      <OverlayLayer record={record} />
    </main>
  );
}
