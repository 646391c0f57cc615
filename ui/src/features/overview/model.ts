import type { Figure } from '../../components/figure-grid';
import type { Action, Intent } from '../../lib/protocol';

export interface SetupTile {
  id: string;
  label: string;
  detail: string;
  done: boolean;
  href: string;
  intent: Intent;
}

export interface RecentLive {
  id: string;
  active: boolean;
  startedAt: string;
  line: string;
  intent: Intent;
}

/** The landing page: is this PC ready for a live, and what to do next. */
export interface OverviewPageModel {
  id: string;
  kind: 'overview';
  hero: {
    eyebrow: string;
    title: string;
    nextStep: string;
    live: { isLive: boolean; label: string; viewers: string };
    actions: Action[];
  };
  counters: Figure[];
  setup: {
    title: string;
    readyCount: string;
    done: number;
    total: number;
    allDone: boolean;
    verdict: string;
    items: SetupTile[];
  };
  recentLives: {
    title: string;
    help: string;
    openWeb: Action;
    sessions: RecentLive[];
    empty: string;
  };
  supporter: {
    title: string;
    help: string;
    top: { name: string; points: string; pointsLabel: string; counters: Figure[] } | null;
    empty: string;
    activityTitle: string;
    activity: { id: string; text: string }[];
  };
}
