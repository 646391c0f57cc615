import type { Figure } from '../../components/figure-grid';
import type { OriginChangeModel } from '../../components/origin-change';
import type { Action } from '../../lib/protocol';

export interface SessionHistoryEntry {
  id: string;
  started: string;
  status: string;
  statusLabel: string;
  duration: string;
  counts: string[];
  synced: boolean;
  syncLabel: string;
  line: string;
}

/** The automatic copies of the settings backup kept on this PC, newest first. */
export interface EarlierBackups {
  title: string;
  help: string;
  empty: string;
  entries: { name: string; savedAt: string; action: Action }[];
}

export interface LogRow {
  id: string;
  level: string;
  area: string;
  message: string;
}

/** Local records: upload state, diagnostics, the settings backup, live history and recent logs. */
export interface SyncPageModel {
  id: string;
  kind: 'sync';
  title: string;
  figures: Figure[];
  actions: Action[];
  backup: { title: string; help: string; earlier: EarlierBackups | null };
  /** A restored backup's other server, waiting for the creator's answer. */
  originChange: OriginChangeModel | null;
  diagnosticsHelp: string;
  history: { title: string; entries: SessionHistoryEntry[]; emptyTitle: string; emptyHelp: string };
  logs: { title: string; entries: LogRow[] };
}
