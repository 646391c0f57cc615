import type { Figure } from '../../components/figure-grid';
import type { LinkCardModel, MirrorHeadModel, PreviewBlockModel } from '../../components/mirror-kit';

export interface LoyaltyRow {
  rank: string;
  username: string;
  tier: string;
  points: string;
}

/** The loyalty store and bot: settings, links, preview, members and the latest bot reply. */
export interface LoyaltyPageModel {
  id: string;
  kind: 'loyalty';
  title: string;
  head: MirrorHeadModel;
  counters: Figure[];
  preview: PreviewBlockModel;
  leaderboard: { title: string; rows: LoyaltyRow[]; empty: string; emptyHelp: string };
  side: { title: string; reply: string; hasReply: boolean; code: string; tiersTitle: string; tiers: string[] };
  links: LinkCardModel[];
}
