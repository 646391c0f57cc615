import type { Action } from '../../lib/protocol';

export interface RuntimeStatusButton extends Action {
  selected: boolean;
}

/** The account connection card (signed in only) and the runtime status panel. */
export interface AccountPageModel {
  id: string;
  kind: 'account';
  connection: {
    title: string;
    displayName: string;
    email: string;
    origin: string;
    /** Said when this PC cannot keep the sign-in past this run; empty otherwise. */
    storageNotice: string;
    signOut: Action;
  } | null;
  runtime: {
    title: string;
    statuses: RuntimeStatusButton[];
    message: { label: string; value: string; intent: string };
    syncNow: Action;
  };
  /** How the Arabic interface writes digits: the region's, Western or Arabic-Indic. */
  digits: {
    title: string;
    help: string;
    choices: RuntimeStatusButton[];
  };
}
