import { Component, type ComponentType, type ReactNode } from 'react';
import type { PageModel } from '../lib/protocol';
import { EmptyPage } from './empty-page';

type PageComponent = ComponentType<{ page: PageModel }>;

/**
 * The one table from the kind the core gives a page to the component that draws it, found from
 * the folders: `features/<kind>/<name>-page.tsx` exports the kind's page component (`…Page`). A
 * new page needs no line here; its model type is checked against the core's golden view of the
 * same kind (src/golden/generated.ts).
 */
const pageModules = import.meta.glob<Record<string, unknown>>('../features/*/*-page.tsx', { eager: true });

function pagesFrom(modules: Record<string, Record<string, unknown>>): Partial<Record<string, PageComponent>> {
  const found: Partial<Record<string, PageComponent>> = { empty: EmptyPage as PageComponent };
  for (const [path, module] of Object.entries(modules)) {
    const kind = /\/features\/([^/]+)\//.exec(path)?.[1];
    const component = Object.entries(module).find(([name, value]) => name.endsWith('Page') && typeof value === 'function');
    if (kind && component) found[kind] = component[1] as PageComponent;
  }
  return found;
}

const pages = pagesFrom(pageModules);

/** The kinds this bundle draws. */
export const pageKinds = (): string[] => Object.keys(pages).sort();

/**
 * A page model the component cannot draw (a core and a bundle of different versions) shows the
 * empty panel instead of taking the whole frame down, and is reported like any window error.
 */
class PageBoundary extends Component<{ pageId: string; children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(error: unknown): void {
    window.reportError(error);
  }

  override render() {
    return this.state.failed ? <EmptyPage page={{ id: this.props.pageId }} /> : this.props.children;
  }
}

export function PagePanel({ page }: { page: PageModel }) {
  // The fallback page (an unknown id) has no panel at all.
  if (page.kind === 'fallback') return null;
  // A kind this bundle does not know yet draws the empty panel, so a newer core still works.
  // The kind names the model's shape: the core builds each kind from one function.
  const Page: PageComponent = (Object.hasOwn(pages, page.kind) ? pages[page.kind] : undefined) ?? (EmptyPage as PageComponent);
  return (
    <PageBoundary key={`${page.id}:${page.kind}`} pageId={page.id}>
      <Page page={page} />
    </PageBoundary>
  );
}
