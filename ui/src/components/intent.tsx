import { createContext, useContext } from 'react';
import type { Intent } from '../lib/protocol';

export type SendIntent = (intent: Intent) => void;

const IntentContext = createContext<SendIntent>(() => undefined);

export const IntentProvider = IntentContext.Provider;

/** The way every control reports what the user did: an intent to the core. */
export function useSendIntent(): SendIntent {
  return useContext(IntentContext);
}
