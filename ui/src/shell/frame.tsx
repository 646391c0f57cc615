import type { RefObject } from 'react';
import type { FrameModel, PageModel } from '../lib/protocol';
import { ErrorNotice } from '../components/error-notice';
import { PagePanel } from './page-panel';
import { PageHeader } from './page-header';
import { PageTabs } from './page-tabs';
import { Sidebar } from './sidebar';
import { Toast } from './toast';
import { TopBar } from './top-bar';

interface Props {
  model: FrameModel;
  page: PageModel;
  pageId: string;
  direction: string;
  workspace: RefObject<HTMLDivElement | null>;
}

/** The signed-in application: sidebar, top bar and the current page. */
export function Frame({ model, page, pageId, direction, workspace }: Props) {
  const isOverview = pageId === 'overview';
  return (
    <div className="app-shell" dir={direction}>
      <Sidebar model={model.sidebar} />
      <div className="workspace" ref={workspace}>
        <TopBar model={model.topbar} />
        <main className="content" dir={direction} data-page={pageId}>
          {isOverview ? <PagePanel page={page} /> : null}
          <ErrorNotice text={model.errorNotice} />
          {model.header ? <PageHeader model={model.header} /> : null}
          {model.tabs ? <PageTabs model={model.tabs} /> : null}
          {isOverview ? null : <PagePanel page={page} />}
        </main>
        <Toast model={model.toast} />
      </div>
    </div>
  );
}
