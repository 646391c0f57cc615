import type { Figure } from '../../components/figure-grid';
import type { Action } from '../../lib/protocol';

/** One field of the event simulator; each edit sends `{field: id, value}` as text. */
export interface SimulatorField {
  id: string;
  type: 'select' | 'text' | 'number';
  label: string;
  value: string;
  placeholder: string;
  enabled: boolean;
  intent: string;
  min?: number;
  options?: { value: string; label: string }[];
}

export interface LiveEventRow {
  id: string;
  kind: string;
  kindLabel: string;
  name: string;
  detail: string;
  country: string;
  actions: string;
  time: string;
}

/** Live event input: the token, start/stop, its figures, the simulator and the recent events. */
export interface LiveInputPageModel {
  id: string;
  kind: 'live-input';
  title: string;
  token: { label: string; placeholder: string; value: string; intent: string; reveal?: { show: string; hide: string } };
  toggle: Action;
  figures: Figure[];
  statusLine: string;
  statusTone: 'idle' | 'danger';
  simulator: { title: string; help: string; simulate: Action; fields: SimulatorField[] };
  recent: { title: string; clear: Action; entries: LiveEventRow[]; emptyTitle: string; emptyHelp: string };
}
