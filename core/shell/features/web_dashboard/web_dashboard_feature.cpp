/*
 * Assembles the hub page that lists the web modules by group, next to the widget links, the
 * quick-start card and the archive panel. buildPage() turns each module into a link view, sorts
 * the views into buckets that run parallel to moduleGroups(), and emits the buckets that have
 * content. quickStart() gathers live and rule figures for the card. The page is rebuilt from the
 * context on each call; the archive panel is a reference owned elsewhere and must outlive the
 * feature.
 */
#include "core/shell/features/web_dashboard/web_dashboard_feature.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/common/value.hpp"
#include "core/shell/app/local_engine.hpp"
#include "core/shell/app/mirror_kit.hpp"
#include "core/shell/app/pages.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/view_kit.hpp"
#include "core/shell/features/overview/readiness.hpp"
#include "core/shell/features/sync/sync_feature.hpp"
#include "core/shell/features/web_dashboard/quick_start.hpp"

namespace kavro::shell::app {
namespace {

Json moduleLinkView(const ModuleLink& module, std::string_view origin, const i18n::Translator& t) {
  std::string url = serviceUrl(origin, module.path);
  // When no path can be taken from the URL, the whole URL stands in, so the page lookup and the
  // path field still have a value.
  std::string linkPath = urlPath(url).value_or(url);
  // A null result means the app has no page for this address; that decides both the actions and
  // the icon below.
  const PageInfo* local = findPage(pageFromLocation(linkPath));

  Json actions = Json::array();
  Json web = actionJson("web", t.translate("dashboard.openWeb"), "external-link", true,
                        openExternalIntent(url));
  web["href"] = url;
  if (local) {
    // The local page comes first and the web link second. A module without a local page gets one
    // action instead, with the id "open".
    actions.push_back(actionJson("local", t.translate("dashboard.openLocal"), "monitor", true,
                                 navigateIntent(local->id)));
    actions.push_back(std::move(web));
  } else {
    Json open = actionJson("open", t.translate("dashboard.open"), "external-link", true,
                           openExternalIntent(url));
    open["href"] = url;
    actions.push_back(std::move(open));
  }
  Json out = Json::object();
  out["path"] = linkPath;
  out["url"] = url;
  out["label"] = t.translate(module.labelKey);
  out["icon"] = local ? local->icon : std::string_view("external-link");
  out["actions"] = std::move(actions);
  return out;
}

}  // namespace

Json WebDashboardFeature::buildPage(std::string_view /*pageId*/) {
  const i18n::Translator& t = context_.translator();
  std::string origin = context_.service().serviceOrigin();
  // One empty array per group, at the same index as in moduleGroups(). The index from
  // moduleGroupOf() is used unchecked below, so it must stay under this size.
  std::vector<Json> grouped(moduleGroups().size(), Json::array());
  for (const ModuleLink& module : moduleLinks()) {
    Json link = moduleLinkView(module, origin, t);
    // The path is read to pick the bucket before push_back() moves the link's content away;
    // std::move itself is only a cast.
    grouped[moduleGroupOf(link["path"].get<std::string>())].push_back(std::move(link));
  }
  Json groups = Json::array();
  for (std::size_t i = 0; i < grouped.size(); ++i) {
    // A group that received no module is left out, so the page shows no empty headings.
    if (grouped[i].empty()) continue;
    const ModuleGroup& group = moduleGroups()[i];
    Json item = Json::object();
    item["id"] = group.id;
    item["label"] = t.translate(group.labelKey);
    item["description"] = t.translate(group.descriptionKey);
    item["links"] = std::move(grouped[i]);
    groups.push_back(std::move(item));
  }
  Json out = Json::object();
  out["id"] = "web-dashboard";
  out["kind"] = "web-dashboard";
  out["title"] = t.translate("dashboard.title");
  out["widgetLinks"] =
      mirror::widgetLinksPanel(t, context_.service().syncDocument(), mirror::widgetAccess(context_),
                               context_.localOverlayUrl());
  out["quickStart"] = quickStart();
  out["archive"] = archive_.archivePanel();
  out["moduleGroups"] = std::move(groups);
  out["help"] = t.translate("dashboard.help");
  return out;
}

// The rule count comes from the local engine's configuration, while live state and overlays come
// from the service through liveSummary(). If "rules" is absent or is not an array, the count is 0
// and that step shows as still to do.
Json WebDashboardFeature::quickStart() const {
  ServiceLink& service = context_.service();
  LiveSummary summary =
      liveSummary(service.syncDocument(), service.sessionRecord(), context_.translator());
  const Json* rules = common::field(context_.engine().rules().config(), "rules");
  QuickStartInputs in{summary.isLive, summary.activeOverlays,
                      rules && rules->is_array() ? rules->size() : 0};
  return quickStartCard(in, service.serviceOrigin(), context_.translator());
}

}  // namespace kavro::shell::app
