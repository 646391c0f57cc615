// The records the desktop's readiness pages read (summary, tiktok, capabilities, …), made to
// follow the simulated live, and the admin calls that take records away so the desktop's
// defaults can be shown.
#include <string>
#include <string_view>

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "tools/devservice/responses.hpp"
#include "tools/devservice/service.hpp"

namespace kavro::devservice {
namespace {

constexpr std::size_t kMaxClearedPaths = 64;
// The dashboard settings that put a widget on stream when saved.
const char* const kWidgetKeys[] = {"alerts",   "goals",      "top",    "rankings",
                                   "comments", "challenges", "social", "effects"};
// A small generated avatar, so the demo needs no image host.
constexpr std::string_view kAvatar =
    "data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 64 64'>"
    "<rect width='64' height='64' rx='32' fill='%237c3aed'/><text x='32' y='41' font-size='24' "
    "text-anchor='middle' fill='white' font-family='sans-serif'>KD</text></svg>";

// Removes the member a dotted path names ("setup.readiness"); a missing link does nothing.
void erasePath(Json& doc, std::string_view path) {
  Json* at = &doc;
  while (true) {
    std::size_t dot = path.find('.');
    std::string key(path.substr(0, dot));
    if (!at->is_object()) return;
    if (dot == std::string_view::npos) {
      at->erase(key);
      return;
    }
    auto found = at->find(key);
    if (found == at->end()) return;
    at = &*found;
    path.remove_prefix(dot + 1);
  }
}

}  // namespace

void Service::decorateReadiness(Json& doc) const {
  const bool live = live_.isLive();
  std::size_t widgets = 0;
  for (const char* key : kWidgetKeys) widgets += featureValues_.count(key);
  // The alerts and goals overlays run while the creator is live, plus every saved widget.
  doc["summary"]["activeOverlays"] = widgets + (live ? 2 : 0);
  doc["capabilities"] =
      Json::array({"account_login", "desktop_sync", "runtime_heartbeat", "local_actions_shell",
                   "desktop_commands", "live_snapshot", "cloud_capture"});
  Json& tiktok = doc["tiktok"];
  tiktok["oauthConnected"] = live;
  if (live) {
    tiktok["openId"] = "open-" + accountId_;
    tiktok["avatarUrl"] = std::string(kAvatar);
    tiktok["scope"] = "user.info.basic,live.room.info";
    tiktok["features"]["profileLogin"] = "ready";
    tiktok["features"]["botReply"] = "needs_signing_key";
  }
  for (const std::string& path : clearedRecords_) erasePath(doc, path);
}

// POST {"records": ["setup", "liveSnapshot.topSupporters", …]}: later sync documents lack them.
HttpResponse Service::adminClearRecords(Context& ctx) {
  Json body;
  if (auto refused = readJsonObject(ctx, body, false)) return *refused;
  const Json* records = common::field(body, "records");
  if (!records || !records->is_array() || records->empty())
    return errorResponse(400, "records must be a non-empty list of record names.");
  for (const Json& record : *records) {
    if (!record.is_string() || common::trim(record.get<std::string>()).empty())
      return errorResponse(400, "Each record name must be a non-empty text.");
  }
  for (const Json& record : *records) {
    if (clearedRecords_.size() >= kMaxClearedPaths) break;
    clearedRecords_.insert(common::trim(record.get<std::string>()));
  }
  return jsonResponse(200, Json{{"ok", true}, {"cleared", Json(clearedRecords_)}});
}

// DELETE: every record comes back.
HttpResponse Service::adminRestoreRecords(Context& /*ctx*/) {
  clearedRecords_.clear();
  return jsonResponse(200, Json{{"ok", true}, {"cleared", Json::array()}});
}

}  // namespace kavro::devservice
