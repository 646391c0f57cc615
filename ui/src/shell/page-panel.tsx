import type { ComponentType } from 'react';
import type { PageProps } from '../lib/page';
import type { PageModel } from '../lib/protocol';
import { AccountPage } from '../pages/account';
import { AssetsPage } from '../pages/assets';
import { EmptyPage } from '../pages/empty-page';
import { LiveCapturePage } from '../pages/live-capture';
import { LiveInputPage } from '../pages/live-input';
import { LiveTestPage } from '../pages/live-test';
import { ObsPage } from '../pages/obs';
import { ReleasePage } from '../pages/release';
import { SyncPage } from '../pages/sync';
import { TtsPage } from '../pages/tts';
import { WebDashboardPage } from '../pages/web-dashboard';

// Page components by the kind the core gives the page. A kind this bundle does not know yet draws
// the empty panel, so a newer core still shows a working frame.
const pages: Record<string, ComponentType<PageProps>> = {
  account: AccountPage,
  assets: AssetsPage,
  empty: EmptyPage,
  'live-capture': LiveCapturePage,
  'live-input': LiveInputPage,
  'live-test': LiveTestPage,
  obs: ObsPage,
  release: ReleasePage,
  sync: SyncPage,
  tts: TtsPage,
  'web-dashboard': WebDashboardPage,
};

export function PagePanel({ page }: { page: PageModel }) {
  // The fallback page (an unknown id) has no panel at all.
  if (page.kind === 'fallback') return null;
  const Page = pages[page.kind] ?? EmptyPage;
  return <Page page={page} />;
}
