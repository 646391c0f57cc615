import type { Figure } from '../../components/figure-grid';
import type { MirrorHeadModel } from '../../components/mirror-kit';

export interface EngagementBar {
  percent: number;
  label: string;
}

export interface SessionLine {
  id: string;
  started: string;
  events: string;
  duration: string;
}

export interface MixRow {
  kind: string;
  label: string;
  count: string;
  percent: number;
}

/** How the lives went: counters, engagement bars, history, the top session and the event mix. */
export interface AnalyticsPageModel {
  id: string;
  kind: 'analytics';
  title: string;
  head: MirrorHeadModel;
  counters: Figure[];
  engagement: { title: string; subtitle: string; bars: EngagementBar[] };
  history: { title: string; totals: Figure[]; sessions: SessionLine[]; empty: string };
  topSession: { title: string; empty: string; session: { started: string; figures: Figure[] } | null };
  eventMix: { title: string; rows: MixRow[]; empty: string };
}
