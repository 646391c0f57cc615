import type { Figure } from '../../components/figure-grid';
import type { MirrorHeadModel, PreviewCardModel } from '../../components/mirror-kit';

export interface GoalDetails {
  progress: number;
  counters: Figure[];
}

export interface GoalGridRow {
  id: string;
  kind: string;
  percent: string;
  label: string;
  current: string;
  target: string;
}

/** The goal widgets: a preview card per goal and a compact grid of the same rows. */
export interface GoalsPageModel {
  id: string;
  kind: 'goals';
  title: string;
  head: MirrorHeadModel;
  counters: Figure[];
  cards: PreviewCardModel<GoalDetails>[];
  grid: GoalGridRow[];
}
