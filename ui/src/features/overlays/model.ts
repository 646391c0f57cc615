import type { Figure } from '../../components/figure-grid';
import type { LinkText, MirrorHeadModel, WidgetFrameModel } from '../../components/mirror-kit';
import type { Action } from '../../lib/protocol';

export interface StudioFrame {
  key: string;
  label: string;
  group: string;
  actions: Action[];
  frame: WidgetFrameModel;
}

export interface StudioWidget {
  key: string;
  label: string;
  group: string;
  link: LinkText;
  actions: Action[];
}

export interface SummaryLine {
  label: string;
  value: string;
  tone?: string;
}

export interface SummaryBlock {
  id: string;
  title: string;
  lines: SummaryLine[];
  empty: string;
}

/** The overlay studio: counters, the local OBS source, live frames, the synced summary, the cloud widgets. */
export interface OverlaysPageModel {
  id: string;
  kind: 'overlays';
  title: string;
  head: MirrorHeadModel;
  counters: Figure[];
  notice: string | null;
  localSource: { title: string; help: string; url: string; copy: Action };
  frames: StudioFrame[];
  summary: SummaryBlock[];
  widgets: StudioWidget[];
}
