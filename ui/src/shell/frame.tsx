import type { RefObject } from 'react';
import type { FrameModel, OverlayRecord, PageModel } from '../lib/protocol';
import { ErrorNotice } from '../components/error-notice';
import { PagePanel } from './page-panel';
import { PageHeader } from './page-header';
import { PageTabs } from './page-tabs';
import { Sidebar } from './sidebar';
import { Stage } from './stage';
import { Toast } from './toast';
import { TopBar } from './top-bar';

interface Props {
  model: FrameModel;
  page: PageModel;
  pageId: string;
  direction: string;
  workspace: RefObject<HTMLDivElement | null>;
  overlay: OverlayRecord | null;
  onPainted?: (id: string) => void;
}

/**
 * The signed-in application: sidebar, top bar, the current page and the docked stage. The frame
 * itself never scrolls: only the page's own region does, so the top bar and the stage stay put.
 */
export function Frame({ model, page, pageId, direction, workspace, overlay, onPainted }: Props) {
  const isOverview = pageId === 'overview';
  return (
    <div className="app-shell" dir={direction}>
      <Sidebar model={model.sidebar} />
      <div className={`workspace${model.stage ? (model.stage.open ? ' has-stage' : ' has-stage is-folded') : ''}`}>
        <TopBar model={model.topbar} />
        <div className="page-scroll" ref={workspace} data-testid="page-scroll">
          <main className="content" dir={direction} data-page={pageId}>
            {isOverview ? <PagePanel page={page} /> : null}
            <ErrorNotice text={model.errorNotice} />
            {model.header ? <PageHeader model={model.header} /> : null}
            {model.tabs ? <PageTabs model={model.tabs} /> : null}
            {isOverview ? null : <PagePanel page={page} />}
          </main>
        </div>
        {model.stage ? <Stage model={model.stage} overlay={overlay} onPainted={onPainted} /> : null}
        <Toast model={model.toast} />
      </div>
    </div>
  );
}
