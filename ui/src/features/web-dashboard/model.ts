import type { LiveArchiveModel } from '../../components/live-archive';
import type { Action } from '../../lib/protocol';
import type { QuickStartModel } from './quick-start-card';
import type { WidgetLinksPanelModel } from './widget-links-panel';

export interface ModuleLink {
  path: string;
  url: string;
  label: string;
  icon: string;
  actions: Action[];
}

export interface ModuleGroup {
  id: string;
  label: string;
  description: string;
  links: ModuleLink[];
}

/** The hub of the web dashboard's modules, and the archive of saved lives below it. */
export interface WebDashboardPageModel {
  id: string;
  kind: 'web-dashboard';
  title: string;
  widgetLinks: WidgetLinksPanelModel | null;
  quickStart: QuickStartModel | null;
  archive: LiveArchiveModel | null;
  moduleGroups: ModuleGroup[];
  help: string;
}
