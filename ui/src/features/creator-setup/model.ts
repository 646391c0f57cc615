import type { Figure } from '../../components/figure-grid';
import type { Action } from '../../lib/protocol';

export interface SetupCheck {
  id: string;
  label: string;
  ready: boolean;
}

/** A read-only view of the creator's web onboarding and account settings. */
export interface CreatorSetupPageModel {
  id: string;
  kind: 'creator-setup';
  title: string;
  progress: { percent: number; text: string; subtitle: string };
  links: Action[];
  profile: { title: string; fields: Figure[] };
  onboarding: { completed: boolean; state: string; checks: SetupCheck[]; fields: Figure[] };
  tools: { title: string; items: string[]; empty: string };
  preferences: { title: string; items: { id: string; on: boolean; text: string }[] };
}
