import type { Figure } from '../../components/figure-grid';
import type { Action } from '../../lib/protocol';

export interface TiktokFeatureCard {
  id: string;
  label: string;
  state: string;
  tone: 'ready' | 'limited' | 'missing';
  detail: string;
}

/** A read-only view of the TikTok connection the service synchronises. */
export interface TiktokReadinessPageModel {
  id: string;
  kind: 'tiktok-readiness';
  title: string;
  account: { avatarUrl: string; name: string; detail: string; connected: boolean };
  subtitle: string;
  openSettings: Action;
  states: (Figure & { ready: boolean })[];
  features: TiktokFeatureCard[];
}
