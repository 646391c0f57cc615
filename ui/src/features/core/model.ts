import type { Figure } from '../../components/figure-grid';

/** The desktop core: what the service sees of this runtime, and what it can do. */
export interface CorePageModel {
  id: string;
  kind: 'core';
  title: string;
  figures: Figure[];
  capabilities: { id: string; label: string }[];
}
