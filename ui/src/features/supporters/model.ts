import type { Figure } from '../../components/figure-grid';
import type { LiveDetailsModel } from '../../components/live-details';
import type { MirrorHeadModel } from '../../components/mirror-kit';
import type { Intent } from '../../lib/protocol';

export interface SupporterEntry {
  place: string;
  name: string;
  coins: string;
  points: string;
  gifts: string;
  giftCount: string;
}

export interface HistoryPill {
  id: string;
  started: string;
  figures: string;
  open: boolean;
  state: string;
  selected: boolean;
  intent: Intent;
}

/** The live's supporters, the top one, and the saved lives with the details of the picked one. */
export interface SupportersPageModel {
  id: string;
  kind: 'supporters';
  title: string;
  head: MirrorHeadModel;
  counters: Figure[];
  top: { title: string; empty: string; supporter: { name: string; line: string; counters: Figure[] } | null };
  list: { title: string; entries: SupporterEntry[]; empty: string };
  history: { title: string; count: string; pills: HistoryPill[]; details: LiveDetailsModel | null; empty: string };
}
