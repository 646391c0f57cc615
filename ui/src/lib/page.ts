import type { PageModel } from './protocol';

/** What every page component receives: its own view model, as the core built it. */
export interface PageProps {
  page: PageModel;
}

export function asText(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function asList(value: unknown): unknown[] {
  return Array.isArray(value) ? (value as unknown[]) : [];
}
