import { Component, type ComponentType, type ReactNode } from 'react';
import { AccountPage } from '../features/account/account-page';
import type { AccountPageModel } from '../features/account/model';
import { AlertsPage } from '../features/alerts/alerts-page';
import type { AlertsPageModel } from '../features/alerts/model';
import { AssetsPage } from '../features/assets/assets-page';
import type { AssetsPageModel } from '../features/assets/model';
import { EffectsPage } from '../features/effects/effects-page';
import type { EffectsPageModel } from '../features/effects/model';
import { GoalsPage } from '../features/goals/goals-page';
import type { GoalsPageModel } from '../features/goals/model';
import { LiveCapturePage } from '../features/live-capture/live-capture-page';
import type { LiveCapturePageModel } from '../features/live-capture/model';
import { LiveInputPage } from '../features/live-input/live-input-page';
import type { LiveInputPageModel } from '../features/live-input/model';
import { LiveTestPage } from '../features/live-test/live-test-page';
import type { LiveTestPageModel } from '../features/live-test/model';
import type { CorePageModel } from '../features/core/model';
import { CorePage } from '../features/core/core-page';
import type { CreatorSetupPageModel } from '../features/creator-setup/model';
import { CreatorSetupPage } from '../features/creator-setup/creator-setup-page';
import { EnginePage } from '../features/local-engine/engine-page';
import type { LocalEnginePageModel } from '../features/local-engine/model';
import type { ObsPageModel } from '../features/obs/model';
import { ObsPage } from '../features/obs/obs-page';
import type { OverviewPageModel } from '../features/overview/model';
import { OverviewPage } from '../features/overview/overview-page';
import type { OverlaysPageModel } from '../features/overlays/model';
import { OverlaysPage } from '../features/overlays/overlays-page';
import type { ReleasePageModel } from '../features/release/model';
import { ReleasePage } from '../features/release/release-page';
import type { SyncPageModel } from '../features/sync/model';
import { SyncPage } from '../features/sync/sync-page';
import type { TtsPageModel } from '../features/tts/model';
import type { TiktokReadinessPageModel } from '../features/tiktok-readiness/model';
import { TiktokReadinessPage } from '../features/tiktok-readiness/tiktok-readiness-page';
import { TtsPage } from '../features/tts/tts-page';
import type { WebDashboardPageModel } from '../features/web-dashboard/model';
import { WebDashboardPage } from '../features/web-dashboard/web-dashboard-page';
import { AnalyticsPage } from '../features/analytics/analytics-page';
import type { AnalyticsPageModel } from '../features/analytics/model';
import { BotRepliesPage } from '../features/bot-replies/bot-replies-page';
import type { BotRepliesPageModel } from '../features/bot-replies/model';
import { CommentsPage } from '../features/comments/comments-page';
import type { CommentsPageModel } from '../features/comments/model';
import { LoyaltyPage } from '../features/loyalty/loyalty-page';
import type { LoyaltyPageModel } from '../features/loyalty/model';
import type { RankingsPageModel } from '../features/rankings/model';
import { RankingsPage } from '../features/rankings/rankings-page';
import type { SupportersPageModel } from '../features/supporters/model';
import { SupportersPage } from '../features/supporters/supporters-page';
import { ChallengesPage } from '../features/challenges/challenges-page';
import type { ChallengesPageModel } from '../features/challenges/model';
import type { SettingsPageModel } from '../features/settings/model';
import { SettingsPage } from '../features/settings/settings-page';
import type { SocialPageModel } from '../features/social/model';
import { SocialPage } from '../features/social/social-page';
import type { EmptyPageModel } from '../lib/page';
import type { PageModel } from '../lib/protocol';
import { EmptyPage } from './empty-page';

/** The view model of each page kind the bundle draws. */
export interface PageModels {
  account: AccountPageModel;
  alerts: AlertsPageModel;
  assets: AssetsPageModel;
  core: CorePageModel;
  'creator-setup': CreatorSetupPageModel;
  effects: EffectsPageModel;
  empty: EmptyPageModel;
  goals: GoalsPageModel;
  'live-capture': LiveCapturePageModel;
  'live-input': LiveInputPageModel;
  'live-test': LiveTestPageModel;
  'local-engine': LocalEnginePageModel;
  obs: ObsPageModel;
  overview: OverviewPageModel;
  overlays: OverlaysPageModel;
  release: ReleasePageModel;
  sync: SyncPageModel;
  'tiktok-readiness': TiktokReadinessPageModel;
  tts: TtsPageModel;
  'web-dashboard': WebDashboardPageModel;
  rankings: RankingsPageModel;
  supporters: SupportersPageModel;
  analytics: AnalyticsPageModel;
  comments: CommentsPageModel;
  'bot-replies': BotRepliesPageModel;
  loyalty: LoyaltyPageModel;
  social: SocialPageModel;
  challenges: ChallengesPageModel;
  settings: SettingsPageModel;
}

// The one table from the kind the core gives a page to the component that draws it.
const pages: { [Kind in keyof PageModels]: ComponentType<{ page: PageModels[Kind] }> } = {
  account: AccountPage,
  alerts: AlertsPage,
  assets: AssetsPage,
  core: CorePage,
  'creator-setup': CreatorSetupPage,
  effects: EffectsPage,
  empty: EmptyPage,
  goals: GoalsPage,
  'live-capture': LiveCapturePage,
  'live-input': LiveInputPage,
  'live-test': LiveTestPage,
  'local-engine': EnginePage,
  obs: ObsPage,
  overview: OverviewPage,
  overlays: OverlaysPage,
  release: ReleasePage,
  sync: SyncPage,
  'tiktok-readiness': TiktokReadinessPage,
  tts: TtsPage,
  'web-dashboard': WebDashboardPage,
  rankings: RankingsPage,
  supporters: SupportersPage,
  analytics: AnalyticsPage,
  comments: CommentsPage,
  'bot-replies': BotRepliesPage,
  loyalty: LoyaltyPage,
  social: SocialPage,
  challenges: ChallengesPage,
  settings: SettingsPage,
};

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
  const Page = (Object.hasOwn(pages, page.kind) ? pages[page.kind as keyof PageModels] : EmptyPage) as ComponentType<{
    page: PageModel;
  }>;
  return (
    <PageBoundary key={`${page.id}:${page.kind}`} pageId={page.id}>
      <Page page={page} />
    </PageBoundary>
  );
}
