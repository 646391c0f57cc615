import type { Figure } from '../../components/figure-grid';
import type { Action } from '../../lib/protocol';

export interface AssetFormText {
  label: string;
  placeholder: string;
  value: string;
  intent: string;
}

export interface ShortEntry {
  id: string;
  name: string;
  url: string;
  use: Action;
}

export interface ShortList {
  id: string;
  title: string;
  entries: ShortEntry[];
  empty: string;
}

export interface LibraryEntry {
  id: string;
  type: string;
  icon: string;
  name: string;
  url: string;
  source: { local: boolean; label: string };
  usage: { used: boolean; label: string };
  test: Action;
  remove: Action;
}

/** The local asset library: the add form, the draft shortcuts and the full list. */
export interface AssetsPageModel {
  id: string;
  kind: 'assets';
  title: string;
  head: { title: string; help: string; figures: Figure[] };
  form: {
    type: { label: string; value: string; options: { value: string; label: string }[]; intent: string };
    name: AssetFormText;
    url: AssetFormText;
    chooseFile: Action;
    add: Action;
  };
  shortLists: ShortList[];
  library: { entries: LibraryEntry[]; emptyTitle: string; emptyHelp: string };
  demoHelp: string;
}
