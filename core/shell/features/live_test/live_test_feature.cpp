/*
 * Sends test events through the service's capture and shows the live snapshot next to the
 * simulator values used for them. A button on the page carries its kind in the liveTest.send
 * intent, whose handler adds the current simulator fields and passes both to the capture. The form
 * belongs to another feature and is reached by reference through SimulatorSource, so it is read
 * afresh on each send and each page build. That source and the context must outlive this object.
 */
#include "core/shell/features/live_test/live_test_feature.hpp"
#include "core/common/text.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "core/common/value.hpp"
#include "core/service/cloud_capture.hpp"
#include "core/shell/app/pages.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/view_kit.hpp"
#include "core/shell/features/live_input/live_input_feature.hpp"

namespace kavro::shell::app {

void LiveTestFeature::addIntents(IntentTable& table) {
  table.add("liveTest.send", {{"kind"}}, [this](const IntentArgs& args) {
    // The form is read when the intent runs, so the latest edits count. Its own kind is left out:
    // the kind comes from the button that was pressed.
    const engine::SimulatorForm& form = simulator_.simulator();
    service::SimulatorFields fields{form.username, form.giftName, form.coins};
    context_.service().capture().sendCloudLiveTest(args.text("kind"), fields);
    return IntentResult::done();
  });
  table.add("liveData.reset", {{"metric", ArgType::kText, false, {"supporters", "all"}}},
            [this](const IntentArgs& args) {
              // Without a metric only the supporters are reset; the wider "all" has to be asked
              // for by name.
              std::string metric = args.has("metric") ? args.text("metric") : "supporters";
              context_.service().capture().resetLiveData(metric);
              return IntentResult::done();
            });
}

Json LiveTestFeature::buildPage(std::string_view /*pageId*/) {
  const i18n::Translator& t = context_.translator();
  ServiceLink& service = context_.service();
  // The snapshot pointer may be null. It is tested before isLive is looked up, and the figures
  // below pass it on as it is.
  const Json* snap = liveSnapshotOf(service.syncDocument());
  const Json* isLive = snap ? common::field(*snap, "isLive") : nullptr;
  // Only a JSON true counts as live. A missing member, a number 1 or the text "true" all show as
  // offline.
  bool live = isLive && isLive->is_boolean() && isLive->get<bool>();
  Json out = Json::object();
  out["id"] = "live-test";
  out["kind"] = "live-test";
  out["title"] = t.translate("liveTest.title");
  out["cloudTitle"] = t.translate("liveTest.cloud");
  out["subtitle"] = t.translate("liveTest.subtitle");
  std::string url = serviceUrl(service.serviceOrigin(), "/dashboard/live-test");
  Json open = actionJson("open", t.translate("liveTest.open"), "external-link", true,
                         openExternalIntent(url));
  open["href"] = url;
  out["open"] = std::move(open);

  Json figures = Json::array();
  figures.push_back(labelledJson("status", t.translate("live.status"),
                                 t.translate(live ? "overview.live" : "overview.offline")));
  figures.push_back(
      labelledJson("viewers", t.translate("overview.viewers"), snapshotCount(t, snap, "viewers")));
  figures.push_back(
      labelledJson("gifts", t.translate("overview.gifts"), snapshotCount(t, snap, "totalGifts")));
  figures.push_back(
      labelledJson("likes", t.translate("overview.likes"), snapshotCount(t, snap, "totalLikes")));
  figures.push_back(labelledJson("followers", t.translate("overview.followers"),
                                 snapshotCount(t, snap, "newFollowers")));
  figures.push_back(labelledJson("token", t.translate("widgetLinks.token"),
                                 common::maskToken(service.widgetToken())));
  out["figures"] = std::move(figures);

  const engine::SimulatorForm& form = simulator_.simulator();
  double coins = common::toNumber(form.coins, 0);
  // NaN needs its own test because NaN < 1 is false. So 0, 0.5 and NaN all show as 1, while 5
  // stays 5. This changes the displayed value only; the send handler passes the form's coins on
  // untouched.
  if (std::isnan(coins) || coins < 1) coins = 1;
  Json local = Json::object();
  local["title"] = t.translate("liveTest.local");
  // Placeholders for display when the form is empty; the form itself is not changed.
  local["user"] = form.username.empty() ? "viewer" : form.username;
  local["gift"] = (form.giftName.empty() ? std::string("Rose") : form.giftName) + " / " +
                  common::numberToText(coins);
  Json link = actionJson("liveInput", t.translate("sidebar.liveInput"), "radio", true,
                         navigateIntent("live-input"));
  link["href"] = "#live-input";
  local["link"] = std::move(link);
  out["local"] = std::move(local);

  Json buttons = Json::array();
  // These kinds are what liveTest.send receives, and they are not the simulator's names: here it
  // is "likes", there "like". The reset button goes through the same intent and not through
  // liveData.reset.
  const std::pair<std::string_view, std::string_view> kinds[] = {{"gift", "liveTest.sendGift"},
                                                                 {"likes", "liveTest.sendLikes"},
                                                                 {"follow", "liveTest.sendFollow"},
                                                                 {"reset", "liveTest.resetAll"}};
  for (const auto& [kind, key] : kinds) {
    Json args = Json::object();
    args["kind"] = kind;
    // The open state is asked for by kind, so each button reflects its own test and not that of
    // its neighbours.
    Json button =
        pendingAction(actionJson(kind, t.translate(key), kind == "reset" ? "trash-2" : "zap", true,
                                 intentJson("liveTest.send", std::move(args))),
                      service.capture().liveTestOpen(kind));
    button["danger"] = kind == "reset";
    buttons.push_back(std::move(button));
  }
  out["buttons"] = std::move(buttons);

  Json entries = Json::array();
  // At most the first three activities are shown. Each row takes the display name, then the
  // username, then the kind, so an entry without a person still has something to show.
  const Json& activity = listField(snap, "recentActivity");
  for (std::size_t i = 0; i < activity.size() && i < 3; ++i) {
    const Json& item = activity[i];
    std::string name = common::textField(item, "displayName");
    if (name.empty()) name = common::textField(item, "username");
    if (name.empty()) name = common::textField(item, "kind");
    entries.push_back({{"name", std::move(name)}, {"message", common::textField(item, "message")}});
  }
  out["snapshot"] = {{"title", t.translate("liveTest.snapshot")},
                     {"entries", std::move(entries)},
                     {"empty", t.translate("live.noEvents")}};
  return out;
}

}  // namespace kavro::shell::app
