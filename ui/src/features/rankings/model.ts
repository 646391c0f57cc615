import type { Figure } from '../../components/figure-grid';
import type { MirrorHeadModel, PreviewCardModel } from '../../components/mirror-kit';

export interface RankingRow {
  rank: string;
  name: string;
  detail: string;
  points: string;
}

/** Rankings and top (one page for both ids): counters, the widget cards and the leaderboard. */
export interface RankingsPageModel {
  id: string;
  kind: 'rankings';
  title: string;
  head: MirrorHeadModel;
  counters: Figure[];
  notice: string | null;
  cards: PreviewCardModel<{ counters: Figure[] }>[];
  leaderboard: { title: string; rows: RankingRow[]; empty: string };
  settings: { title: string; counters: Figure[] };
}
