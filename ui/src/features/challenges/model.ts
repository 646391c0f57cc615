import type { Figure } from '../../components/figure-grid';
import type { LinkText, MirrorHeadModel, PreviewBlockModel } from '../../components/mirror-kit';
import type { Action } from '../../lib/protocol';

export interface ChallengeCard {
  id: string;
  label: string;
  key: string;
  detail: string;
  previewText: string;
  counters: Figure[];
  selected: boolean;
  link: LinkText;
  actions: Action[];
}

/** The four challenge widgets with the live preview of the selected one. */
export interface ChallengesPageModel {
  id: string;
  kind: 'challenges';
  title: string;
  head: MirrorHeadModel;
  counters: Figure[];
  live: PreviewBlockModel;
  cards: ChallengeCard[];
}
