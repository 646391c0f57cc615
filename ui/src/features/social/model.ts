import type { Figure } from '../../components/figure-grid';
import type { LinkText, MirrorHeadModel, PreviewBlockModel } from '../../components/mirror-kit';
import type { Action, Intent } from '../../lib/protocol';

export interface SocialOption {
  id: string;
  label: string;
  selected: boolean;
  intent: Intent;
}

export interface SocialChoice {
  label: string;
  options: SocialOption[];
}

export interface SocialAccountDraft {
  index: number;
  id: string;
  enabled: boolean;
  name: string;
  handle: string;
}

/** The local quick controls: they change only the draft the page shows. */
export interface SocialControls {
  title: string;
  help: string;
  tag: string;
  layout: SocialChoice;
  style: SocialChoice;
  maxVisible: { label: string; value: number };
  showIcons: { label: string; value: boolean };
  rtl: { label: string; value: boolean };
  labels: { enabled: string; name: string; handle: string };
  accounts: SocialAccountDraft[];
}

export interface SocialCardEntry {
  id: string;
  badge: string;
  name: string;
  detail: string;
}

export interface SocialCardAccount {
  id: string;
  name: string;
  state: string;
  detail: string;
}

/** The preview card, drawn in the draft's style and direction. */
export interface SocialCard {
  style: string;
  dir: 'rtl' | 'ltr';
  entries: SocialCardEntry[];
  empty: string;
  figures: Figure[];
  accounts: SocialCardAccount[];
}

export interface SocialDesign {
  id: string;
  label: string;
  layout: string;
  selected: boolean;
  link: LinkText;
  actions: Action[];
}

export interface SocialPageModel {
  id: string;
  kind: 'social';
  title: string;
  head: MirrorHeadModel;
  counters: Figure[];
  controls: SocialControls;
  card: SocialCard;
  live: PreviewBlockModel;
  designs: SocialDesign[];
}
