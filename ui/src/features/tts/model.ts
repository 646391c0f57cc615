import type { Figure } from '../../components/figure-grid';
import type { Action, Intent } from '../../lib/protocol';

/** A settings field; every edit sends `{name: intent, args: {field: id, value}}`. */
export interface SettingField {
  id: string;
  type: 'text' | 'number' | 'textarea';
  label: string;
  value: string;
  placeholder: string;
  help: string;
  intent: string;
  /** "ltr" for codes (a language tag, a command prefix); free text follows its own letters. */
  dir?: 'ltr' | 'auto';
  min?: number;
  max?: number;
}

export interface Slider {
  id: string;
  label: string;
  value: number;
  valueText: string;
  min: number;
  max: number;
  step: number;
  intent: string;
}

export interface Choice {
  id: string;
  label: string;
  selected: boolean;
  intent: Intent;
}

export interface ChoiceGroup {
  label: string;
  options: Choice[];
  fields: SettingField[];
}

export interface SwitchModel {
  label: string;
  hint?: string;
  help?: string;
  value: boolean;
  intent: Intent;
}

/** Local text-to-speech: the speech settings of this PC and the speech test. */
export interface TtsPageModel {
  id: string;
  kind: 'tts';
  title: string;
  figures: Figure[];
  enabled: SwitchModel;
  voice: { label: string; value: string; options: { value: string; label: string }[]; intent: string };
  lang: SettingField;
  sliders: Slider[];
  roles: ChoiceGroup;
  commentTypes: ChoiceGroup;
  /** Where rule sounds and speech play: this PC, the OBS overlay page or both. */
  soundOutput: ChoiceGroup & { help: string };
  switches: (SwitchModel & { id: string })[];
  advanced: { title: string; fields: SettingField[] };
  test: Action;
}
