/** What every page component receives: its own view model, as the core built it. */
export interface PageProps<Model> {
  page: Model;
}

/** A page whose content has not been built yet: the frame draws its header and tabs only. */
export interface EmptyPageModel {
  id: string;
  kind: 'empty';
}

/** An address the core does not know: the frame draws no page panel at all. */
export interface FallbackPageModel {
  id: string;
  kind: 'fallback';
}
