import type { Figure } from '../../components/figure-grid';
import type { Action } from '../../lib/protocol';

export interface BridgeTile {
  id: string;
  label: string;
  ready: boolean;
  text: string;
}

/** Release readiness: installed and published versions, native bridges, check and install. */
export interface ReleasePageModel {
  id: string;
  kind: 'release';
  title: string;
  figures: Figure[];
  bridges: { title: string; help: string; tiles: BridgeTile[] };
  checklist: string[];
  check: { status: string; statusLabel: string; message: string; detail: string };
  actions: Action[];
}
