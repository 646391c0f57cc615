/*
 * Builds the live capture page as JSON and handles its buttons and username field. The intents
 * pass the user's actions to the service's capture object and return at once. Building the page is
 * a separate read: one card comes from the capture state, the other from the live snapshot in the
 * sync document. Nothing is cached here, so a change is seen only when the page is built again,
 * and either source may be missing its data.
 */
#include "core/shell/features/live_capture/live_capture_feature.hpp"

#include <string>
#include <utility>

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/engine/live_feed.hpp"
#include "core/i18n/formats.hpp"
#include "core/i18n/labels.hpp"
#include "core/service/cloud_capture.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/view_kit.hpp"

namespace kavro::shell::app {
namespace {

// Caps the rows of each of the three snapshot lists; the supporters figure still counts the whole
// list.
constexpr std::size_t kSnapshotRows = 6;

Json snapshotRow(std::string label, std::string name, std::string text, std::string side) {
  return {{"label", std::move(label)},
          {"name", std::move(name)},
          {"text", std::move(text)},
          {"side", std::move(side)}};
}

// `empty` is included even when there are rows, so choosing between the two is left to whoever
// draws the list.
Json snapshotList(std::string_view id, std::string title, std::string empty, Json rows) {
  return {{"id", id},
          {"title", std::move(title)},
          {"empty", std::move(empty)},
          {"rows", std::move(rows)}};
}

}  // namespace

// The handlers capture `this`, so the feature must outlive their use. Each answers done() without
// looking at what the capture call led to; status and errors reach the user through the capture
// card instead.
void LiveCaptureFeature::addIntents(IntentTable& table) {
  table.add("capture.username", {{"value"}}, [this](const IntentArgs& args) {
    context_.service().capture().setUsername(args.text("value"));
    return IntentResult::done();
  });
  table.add("capture.start", {}, [this](const IntentArgs&) {
    context_.service().capture().startCloudCapture();
    return IntentResult::done();
  });
  table.add("capture.stop", {}, [this](const IntentArgs&) {
    context_.service().capture().stopCloudCapture();
    return IntentResult::done();
  });
  table.add("capture.refresh", {}, [this](const IntentArgs&) {
    context_.service().capture().refreshCloudCapture();
    return IntentResult::done();
  });
}

Json LiveCaptureFeature::buildPage(std::string_view /*pageId*/) {
  Json out = Json::object();
  out["id"] = "live-capture";
  out["kind"] = "live-capture";
  out["capture"] = captureCard();
  out["snapshot"] = snapshotCard();
  return out;
}

// The session may be something other than an object, for instance before a capture exists, so each
// read of it is guarded and falls back to empty text, zero or null.
Json LiveCaptureFeature::captureCard() const {
  const i18n::Translator& t = context_.translator();
  ServiceLink& service = context_.service();
  const service::CaptureState& state = service.captureState();
  const Json& session = state.session;
  std::string status = state.status();
  // Connecting already counts as running, which keeps Start disabled while a connection is being
  // made.
  bool running = status == "connected" || status == "connecting";
  auto sessionText = [&](std::string_view key) {
    return session.is_object() ? common::textField(session, key) : std::string();
  };
  std::string none = t.translate("capture.none");

  Json capture = Json::object();
  capture["title"] = t.translate("capture.title");
  capture["headline"] = t.translate(running ? "capture.running" : "capture.notRunning");
  capture["subtitle"] = t.translate("capture.subtitle");
  capture["status"] = {{"status", status},
                       {"label", i18n::captureStatusLabel(t, status)},
                       {"tone", captureTone(status)}};
  capture["username"] = {{"label", t.translate("capture.username")},
                         {"placeholder", t.translate("capture.usernamePlaceholder")},
                         {"value", state.username},
                         {"intent", "capture.username"}};
  capture["token"] = {{"label", t.translate("capture.token")},
                      // Masked: the window may be shared on stream.
                      {"value", common::maskToken(service.widgetToken())},
                      {"help", t.translate("capture.tokenHelp")}};
  Json actions = Json::array();
  actions.push_back(actionJson("start", t.translate("capture.start"), "play",
                               !state.busy && !running, intentJson("capture.start")));
  // Stop depends on there being a session, not on `running`. A session whose status is neither
  // connected nor connecting therefore offers both Start and Stop, so a leftover session can still
  // be stopped. While busy, all three actions are disabled.
  actions.push_back(actionJson("stop", t.translate("capture.stop"), "square",
                               !state.busy && session.is_object(), intentJson("capture.stop")));
  actions.push_back(actionJson("refresh", t.translate("capture.refresh"), "refresh-cw", !state.busy,
                               intentJson("capture.refresh")));
  capture["actions"] = std::move(actions);

  std::string room = sessionText("roomId");
  std::string lastEvent = sessionText("lastEvent");
  double events = session.is_object() ? common::numberField(session, "eventsReceived", 0) : 0;
  const Json* updatedAt = session.is_object() ? common::field(session, "updatedAt") : nullptr;
  Json figures = Json::array();
  figures.push_back(
      labelledJson("status", t.translate("capture.status"), i18n::captureStatusLabel(t, status)));
  // Anything other than "session", including a missing session or field, is shown as anonymous.
  figures.push_back(labelledJson(
      "auth", t.translate("capture.auth"),
      t.translate(sessionText("authMode") == "session" ? "capture.session" : "capture.anonymous")));
  figures.push_back(labelledJson("room", t.translate("capture.room"), room.empty() ? none : room));
  figures.push_back(
      labelledJson("events", t.translate("capture.events"), i18n::formatCount(t, events)));
  figures.push_back(labelledJson("lastEvent", t.translate("capture.lastEvent"),
                                 lastEvent.empty() ? none : lastEvent));
  figures.push_back(labelledJson("updated", t.translate("capture.updated"),
                                 i18n::formatClock(t, i18n::TimeValue::fromJson(updatedAt), none)));
  capture["figures"] = std::move(figures);
  // The error held in the capture state wins; the session's own error is shown only when that one
  // is empty.
  capture["error"] = state.error.empty() ? sessionText("error") : state.error;
  return capture;
}

// `snap` is null when the sync document has no live snapshot. The card is still built in full: not
// live, sequence 0, with the null passed on to the helpers that read figures and lists.
Json LiveCaptureFeature::snapshotCard() const {
  const i18n::Translator& t = context_.translator();
  const Json* snap = liveSnapshotOf(context_.service().syncDocument());
  const Json* isLive = snap ? common::field(*snap, "isLive") : nullptr;
  // Only a real boolean true counts as live; a text "true" or the number 1 does not.
  bool live = isLive && isLive->is_boolean() && isLive->get<bool>();
  double seq = snap ? common::numberField(*snap, "seq", 0) : 0;
  Json snapshot = Json::object();
  snapshot["title"] = t.translate("snapshot.title");
  snapshot["live"] = live;
  snapshot["headline"] = t.translate(live ? "hero.liveNow" : "hero.notLive");
  snapshot["subtitle"] = t.translate("snapshot.subtitle");
  snapshot["seq"] = t.translate("snapshot.seq", {{"number", i18n::formatGrouped(t, seq)}});
  const Json& supporters = listField(snap, "topSupporters");
  Json figures = Json::array();
  figures.push_back(
      labelledJson("viewers", t.translate("hero.viewers"), snapshotCount(t, snap, "viewers")));
  figures.push_back(labelledJson("supporters", t.translate("snapshot.supporters"),
                                 i18n::formatCount(t, static_cast<double>(supporters.size()))));
  figures.push_back(labelledJson("giftCoins", t.translate("snapshot.giftCoins"),
                                 snapshotCount(t, snap, "totalGifts")));
  figures.push_back(
      labelledJson("likes", t.translate("overview.likes"), snapshotCount(t, snap, "totalLikes")));
  figures.push_back(labelledJson("followers", t.translate("overview.followers"),
                                 snapshotCount(t, snap, "newFollowers")));
  snapshot["figures"] = std::move(figures);

  // A missing number is shown as 0 rather than left blank.
  auto grouped = [](const Json& item, std::string_view key) {
    return engine::groupThousands(common::numberField(item, key, 0));
  };
  Json supporterRows = Json::array();
  for (std::size_t i = 0; i < supporters.size() && i < kSnapshotRows; ++i) {
    const Json& item = supporters[i];
    std::string points = t.translate("snapshot.points", {{"count", grouped(item, "points")}});
    // The rank is the position in the list, so the first entry is "#1". Nothing is sorted here:
    // the order of the document decides the ranking. The text joins points and coins, and the side
    // shows the gift count.
    supporterRows.push_back(snapshotRow(
        "#" + std::to_string(i + 1), common::textField(item, "name"),
        points + " / " + t.translate("event.coins", {{"count", grouped(item, "giftCoins")}}),
        grouped(item, "giftCount")));
  }
  Json activityRows = Json::array();
  const Json& activity = listField(snap, "recentActivity");
  for (std::size_t i = 0; i < activity.size() && i < kSnapshotRows; ++i) {
    const Json& item = activity[i];
    std::string kindLabel = i18n::eventKindLabel(t, common::textField(item, "kind"));
    std::string name = common::textField(item, "displayName");
    // Falls back from display name to username to the event's label, so an entry without a person
    // still has a name to show.
    if (name.empty()) name = common::textField(item, "username");
    if (name.empty()) name = kindLabel;
    activityRows.push_back(
        snapshotRow(kindLabel, name, common::textField(item, "message"),
                    i18n::formatClock(t, i18n::TimeValue::fromJson(common::field(item, "at")))));
  }
  Json commentRows = Json::array();
  const Json& comments = listField(snap, "recentComments");
  for (std::size_t i = 0; i < comments.size() && i < kSnapshotRows; ++i) {
    const Json& item = comments[i];
    auto flag = [&](std::string_view key) {
      const Json* value = common::field(item, key);
      return value && value->is_boolean() && value->get<bool>();
    };
    // Super fan is tested first, so a commenter with both flags gets the super fan label.
    std::string label = t.translate(flag("isSuperFan") ? "event.superfan"
                                    : flag("isTopFan") ? "trigger.topFanEmote"
                                                       : "event.comment");
    std::string name = common::textField(item, "displayName");
    // Unlike the activity rows, there is no third fallback: a comment with neither name keeps an
    // empty one.
    if (name.empty()) name = common::textField(item, "username");
    std::string rank = common::textField(item, "supporterRank");
    // The rank comes from the comment itself, not its position: "3" becomes "#3", and no rank
    // leaves the side empty instead of a bare "#".
    commentRows.push_back(snapshotRow(label, name, common::textField(item, "comment"),
                                      rank.empty() ? "" : "#" + rank));
  }
  Json lists = Json::array();
  lists.push_back(snapshotList("topSupporters", t.translate("snapshot.topSupporters"),
                               t.translate("snapshot.noSupporters"), std::move(supporterRows)));
  lists.push_back(snapshotList("recentActivity", t.translate("snapshot.recentActivity"),
                               t.translate("snapshot.noActivity"), std::move(activityRows)));
  lists.push_back(snapshotList("recentComments", t.translate("snapshot.recentComments"),
                               t.translate("snapshot.noComments"), std::move(commentRows)));
  snapshot["lists"] = std::move(lists);
  return snapshot;
}

}  // namespace kavro::shell::app
