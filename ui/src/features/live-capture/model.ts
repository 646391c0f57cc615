import type { Figure } from '../../components/figure-grid';
import type { Action, Tone } from '../../lib/protocol';

export interface SnapshotRow {
  label: string;
  name: string;
  text: string;
  side: string;
}

/** The cloud capture controls and the live snapshot the last sync brought. */
export interface LiveCapturePageModel {
  id: string;
  kind: 'live-capture';
  capture: {
    title: string;
    headline: string;
    subtitle: string;
    status: { status: string; label: string; tone: Tone };
    username: { label: string; placeholder: string; value: string; intent: string };
    token: { label: string; value: string; help: string };
    actions: Action[];
    figures: Figure[];
    error: string;
  };
  snapshot: {
    title: string;
    live: boolean;
    headline: string;
    subtitle: string;
    seq: string;
    figures: Figure[];
    lists: { id: string; title: string; empty: string; rows: SnapshotRow[] }[];
  };
}
