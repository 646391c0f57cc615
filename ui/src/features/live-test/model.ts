import type { Figure } from '../../components/figure-grid';
import type { Action } from '../../lib/protocol';

export interface LiveTestButton extends Action {
  danger: boolean;
}

/** Cloud widget tests: test gifts, likes and follows pushed into the service's live data. */
export interface LiveTestPageModel {
  id: string;
  kind: 'live-test';
  title: string;
  cloudTitle: string;
  subtitle: string;
  open: Action;
  figures: Figure[];
  local: { title: string; user: string; gift: string; link: Action };
  buttons: LiveTestButton[];
  snapshot: { title: string; entries: { name: string; message: string }[]; empty: string };
}
