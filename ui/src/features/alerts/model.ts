import type { Figure } from '../../components/figure-grid';
import type { PreviewBlockModel } from '../../components/mirror-kit';
import type { Action } from '../../lib/protocol';

export interface AlertCard {
  kind: string;
  label: string;
  selected: boolean;
  enabled: boolean;
  state: string;
  ringColor: string;
  usernamePreview: string;
  messageTemplate: string;
  rtl: boolean;
  counters: Figure[];
  actions: Action[];
}

/** One of the three alert pages: the selected kind's live preview, then a card per kind. */
export interface AlertsPageModel {
  id: string;
  kind: 'alerts';
  title: string;
  subtitle: string;
  counters: Figure[];
  preview: PreviewBlockModel | null;
  cards: AlertCard[];
}
