import type { Figure } from '../../components/figure-grid';
import type { LinkCardModel, MirrorHeadModel, PreviewBlockModel } from '../../components/mirror-kit';

export interface CommentLine {
  id: string;
  badge: string | null;
  name: string;
  comment: string;
}

/** The comment widget settings, its two links, a live preview and a local preview card. */
export interface CommentsPageModel {
  id: string;
  kind: 'comments';
  title: string;
  head: MirrorHeadModel;
  counters: Figure[];
  preview: PreviewBlockModel;
  /** Colours are "#" and six hex digits (the background with a translucent "dd"), checked by the core. */
  card: { theme: string; background: string; nameColor: string; textColor: string; comments: CommentLine[] };
  links: LinkCardModel[];
}
