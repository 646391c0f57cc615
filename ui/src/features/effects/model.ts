import type { Figure } from '../../components/figure-grid';
import type { LinkText, MirrorHeadModel, PreviewBlockModel } from '../../components/mirror-kit';
import type { Action } from '../../lib/protocol';

export interface EffectCard {
  slot: string;
  name: string;
  enabled: boolean;
  state: string;
  intensity: number;
  intensityText: string;
  preview: Action;
}

export interface EffectWidgetCard {
  type: string;
  label: string;
  selected: boolean;
  link: LinkText;
  actions: Action[];
}

/** The effects: counters, the selected widget's live preview, a card per effect and per widget link. */
export interface EffectsPageModel {
  id: string;
  kind: 'effects';
  title: string;
  head: MirrorHeadModel;
  counters: Figure[];
  preview: PreviewBlockModel;
  effects: EffectCard[];
  widgets: EffectWidgetCard[];
}
