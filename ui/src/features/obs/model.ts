import type { Action, Intent } from '../../lib/protocol';

export interface ObsTextField {
  label: string;
  value: string;
  intent: string;
}

export interface ReadinessStep {
  id: string;
  label: string;
  ready: boolean;
  detail: string;
}

export interface SceneEntry {
  name: string;
  selected: boolean;
  title: string;
  intent: Intent;
}

/** OBS integration: connection, readiness, settings, scene and source commands. */
export interface ObsPageModel {
  id: string;
  kind: 'obs';
  title: string;
  connection: { state: 'connected' | 'connecting' | 'disconnected'; label: string };
  copyUrl: Action;
  testOverlay: Action;
  readiness: { title: string; help: string; steps: ReadinessStep[]; urlLabel: string; url: string };
  form: {
    url: ObsTextField;
    // The password itself never leaves the core: only whether one is set and kept.
    password: { label: string; placeholder: string; isSet: boolean; persistent: boolean; intent: string };
    scene: ObsTextField & { placeholder: string };
    source: ObsTextField;
  };
  actions: Action[];
  busy: boolean;
  note: { label: string; url: string };
  /** Only when this OBS has no browser source to create: how to add it by hand. */
  manualSource?: { title: string; help: string; url: string };
  statusLine: { text: string; error: boolean };
  scenes: { label: string; entries: SceneEntry[] } | null;
}
