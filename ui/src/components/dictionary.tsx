import { createContext, useCallback, useContext } from 'react';

const DictionaryContext = createContext<Record<string, string>>({});

export const DictionaryProvider = DictionaryContext.Provider;

export type Translate = (key: string, values?: Record<string, string | number>) => string;

/**
 * Static labels by key from the table the core sent with `hello`. Which key a page shows is the
 * core's decision; this is only for fixed labels of the renderer itself. A missing key shows the key.
 */
export function useText(): Translate {
  const table = useContext(DictionaryContext);
  return useCallback(
    (key, values = {}) =>
      (table[key] ?? key).replace(/\{(\w+)\}/g, (match, name: string) => (name in values ? String(values[name]) : match)),
    [table],
  );
}
