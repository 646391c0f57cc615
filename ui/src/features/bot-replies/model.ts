import type { Figure } from '../../components/figure-grid';
import type { MirrorHeadModel } from '../../components/mirror-kit';

export interface BotRule {
  id: string;
  enabled: boolean;
  state: string;
  trigger: string;
  reply: string;
}

/** The auto-reply rules, and a test field the core matches on every edit. */
export interface BotRepliesPageModel {
  id: string;
  kind: 'bot-replies';
  title: string;
  head: MirrorHeadModel;
  enabled: boolean;
  counters: Figure[];
  test: {
    title: string;
    field: { id: string; type: string; label: string; value: string; placeholder: string; enabled: boolean; intent: string };
    result: { matched: boolean; title: string; text: string; help: string };
  };
  rules: { title: string; entries: BotRule[]; empty: string; emptyHelp: string };
}
