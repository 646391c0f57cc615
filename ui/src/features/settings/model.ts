import type { MirrorHeadModel } from '../../components/mirror-kit';
import type { OriginChangeModel } from '../../components/origin-change';
import type { Action, Intent } from '../../lib/protocol';

export interface SettingsField {
  id: string;
  type: 'text' | 'email';
  label: string;
  value: string;
  placeholder: string;
  enabled: boolean;
  intent: string;
}

export interface SettingsToggle {
  id: string;
  label: string;
  value: boolean;
  state: string;
  enabled: boolean;
  intent: Intent;
}

/** The account settings the creator edits here and saves to the service. */
export interface SettingsPageModel {
  id: string;
  kind: 'settings';
  title: string;
  head: MirrorHeadModel;
  account: { title: string; fields: SettingsField[] };
  preferences: { title: string; toggles: SettingsToggle[] };
  /** `change`: a restored backup's other server, waiting for the creator's answer. */
  server: { title: string; origin: string; help: string; change: OriginChangeModel | null };
  backup: { title: string; help: string; actions: Action[] };
  quickActions: { title: string; actions: Action[] };
  saving: boolean;
  error: string | null;
}
