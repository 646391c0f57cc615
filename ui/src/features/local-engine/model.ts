import type { Figure } from '../../components/figure-grid';
import type { Action, Intent } from '../../lib/protocol';

export interface Choice {
  value: string;
  label: string;
}

export interface StatusCard {
  id: string;
  title: string;
  value: string;
  tone: 'ok' | 'warning';
  lines: string[];
  help: string;
}

export interface ChoiceField {
  label: string;
  value: string;
  options: Choice[];
  intent: string;
  args?: Record<string, string>;
}

export interface TextInput {
  label: string;
  placeholder: string;
  value: string;
  intent: string;
}

export interface RuleRow {
  id: string;
  name: string;
  enabled: boolean;
  state: string;
  summary: string;
  tags: string[];
  test: Action;
  edit: Action;
  toggle: Action;
  remove: Action;
}

export interface HistoryRow {
  id: string;
  status: string;
  statusLabel: string;
  rule: string;
  kind: string;
  from: string;
  user: string;
  outputs: string;
  time: string;
  message: string;
}

/** One field of the rule editor; every edit sends `engine.draft` with the field's id. */
export interface EditorField {
  id: string;
  type: 'text' | 'number' | 'select' | 'switch' | 'color';
  label: string;
  value: string | boolean;
  placeholder?: string;
  help?: string;
  options?: Choice[];
  suggestions?: Choice[];
  min?: number;
  max?: number;
  dir?: 'ltr';
  /** A file field's picker: the host's file dialog fills the field. */
  pick?: Action;
}

export interface GiftView {
  id: string;
  name: string;
  coins: string;
  picture: string;
  initial: string;
}

export interface GiftButton extends GiftView {
  selected: boolean;
  intent: Intent;
}

export interface ToggleButton {
  value: string;
  label: string;
  pressed: boolean;
  intent: Intent;
}

export interface EditorModel {
  editing: boolean;
  title: string;
  trigger: string;
  builderTitle: string;
  builderHelp: string;
  closeLabel: string;
  save: Action;
  cancel: Action;
  close: Intent;
  fields: EditorField[];
  gifts: {
    title: string;
    help: string;
    selectedLabel: string;
    /** The selected gift's price, said with its unit. */
    selectedCoins: string;
    selected: GiftView | null;
    buttons: GiftButton[];
    empty: string;
  } | null;
  giftsAfter: string;
  outputs: { label: string; buttons: ToggleButton[] };
  summary: string;
  display: {
    label: string;
    open: boolean;
    intent: Intent;
    fields: EditorField[];
    position: { label: string; buttons: ToggleButton[] } | null;
  };
}

/** The local action engine: status, safety, rules with their editor, tests, queue and history. */
export interface LocalEnginePageModel {
  id: string;
  kind: 'local-engine';
  title: string;
  cards: StatusCard[];
  screen: ChoiceField & { count: string; online: boolean; onlineLabel: string };
  safety: {
    paused: boolean;
    switch: { label: string; on: boolean; intent: string };
    help: string;
    key: TextInput;
    test: Action;
    /** Key presses as hardware scan codes, for games that ignore other key input. */
    scanCodes: { label: string; help: string; on: boolean; intent: Intent };
  };
  add: Action;
  counts: string;
  editor: EditorModel | null;
  filters: { search: TextInput; trigger: ChoiceField; output: ChoiceField };
  figures: Figure[];
  rules: RuleRow[];
  empty: { title: string; help: string } | null;
  demo: (Action & { danger?: boolean })[];
  counters: Figure[];
  lastMessage: string;
  waiting: string[];
  diagnostics: { title: string; help: string; attention: boolean; figures: Figure[] };
  clearQueue: Action;
  history: { title: string; entries: HistoryRow[]; emptyTitle: string; emptyHelp: string };
}
