/*
 * Builds the overview page and routes the core, creator setup and readiness pages to their own
 * builders. The overview is put together from a hero, counters, a setup checklist, recent lives
 * and a supporter panel. Hero and counters share one live summary, while the other parts collect
 * their own data from the service, the engine, the logs and the probes. The page carries texts
 * already translated and formatted, and nothing is stored between builds, so a change of language
 * or state shows at the next build.
 */
#include "core/shell/features/overview/overview_feature.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "core/common/value.hpp"
#include "core/i18n/formats.hpp"
#include "core/i18n/labels.hpp"
#include "core/shell/app/local_engine.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/view_kit.hpp"

namespace kavro::shell::app {
namespace {

// Limits the entries shown, not the sessions looked at.
constexpr std::size_t kRecentLives = 4;
constexpr std::size_t kActivityStrip = 3;
constexpr std::string_view kSeparator = " · ";

const Json* member(const Json& record, std::string_view key) {
  return common::field(record, key);
}

// Negative, infinite and NaN values become 0, so a damaged record shows as zero instead of a
// meaningless number: -5 gives 0 and 12 stays 12.
double countOf(const Json& record, std::string_view key) {
  double value = common::toNumber(member(record, key), 0);
  return std::isfinite(value) && value > 0 ? value : 0;
}

std::string countText(const i18n::Translator& t, const Json& record, std::string_view key) {
  return i18n::formatCount(t, countOf(record, key));
}

// A count with its noun, in the plural form the number takes.
std::string countMessage(const i18n::Translator& t, std::string_view key, double value) {
  return t.translate(key, {{"count", i18n::countValue(value)}});
}

// The end of a live for its duration: `endedAt`, else `lastEventAt`, else it still runs.
i18n::TimeValue sessionEnd(const Json& session) {
  // An explicit end wins over the last event. A live with its last event at 19:55 and `endedAt` at
  // 20:00 is measured up to 20:00.
  if (common::isSet(member(session, "endedAt")))
    return i18n::TimeValue::fromJson(member(session, "endedAt"));
  if (common::isSet(member(session, "lastEventAt")))
    return i18n::TimeValue::fromJson(member(session, "lastEventAt"));
  return i18n::TimeValue();
}

// Takes the plain number and formats it here, so the counters of the page share one number style.
Json counter(std::string_view id, const i18n::Translator& t, std::string_view labelKey,
             double value) {
  return labelledJson(id, t.translate(labelKey), i18n::formatCount(t, value));
}

}  // namespace

Json OverviewFeature::buildPage(std::string_view pageId) {
  const i18n::Translator& t = context_.translator();
  ServiceLink& service = context_.service();
  if (pageId == "core") {
    return corePage(service.syncDocument(), CoreInputs{service.syncState(), service.deviceId()}, t);
  }
  if (pageId == "creator-setup") {
    return creatorSetupPage(service.syncDocument(), service.sessionRecord(),
                            service.serviceOrigin(), t);
  }
  if (pageId == "tiktok-readiness")
    return tiktokReadinessPage(service.syncDocument(), service.serviceOrigin(), t);
  // Each id not handled above gets the overview, so a new page needs its branch before this line.
  return overviewPage();
}

// Gathers the state the setup checklist judges into plain values, so `setupChecklist` needs no
// access to the service or the engine.
ReadinessInputs OverviewFeature::readinessInputs() const {
  ServiceLink& service = context_.service();
  ReadinessInputs in;
  in.signedIn = service.signedIn();
  in.sessionEmail = textOf(jsonPath(&service.sessionRecord(), {"user", "email"}));
  // Counts as synced once a document exists, whatever the sync state says at the moment; that
  // state is passed on separately.
  in.synced = service.syncDocument() != nullptr;
  in.syncState = service.syncState();
  const Json* rules = common::field(context_.engine().rules().config(), "rules");
  // A config without a rules array counts as having no rules.
  in.ruleCount = rules && rules->is_array() ? rules->size() : 0;
  const service::LiveInputStatus& live = service.liveInput();
  in.liveRunning = live.running;
  in.liveConnection = live.connection;
  // The probes are optional, so each is tested before it is called. An unset one gives the neutral
  // answer: not connected, no assets, speech off, release "idle".
  in.obsConnected = probes_.obs && probes_.obs().connected;
  in.assetCount = probes_.assetCount ? probes_.assetCount() : 0;
  in.ttsEnabled = probes_.ttsEnabled && probes_.ttsEnabled();
  const Json& logs = context_.logs().logs();
  in.logCount = logs.is_array() ? logs.size() : 0;
  in.releaseStatus = probes_.releaseStatus ? probes_.releaseStatus() : std::string("idle");
  return in;
}

Json OverviewFeature::overviewPage() const {
  const i18n::Translator& t = context_.translator();
  ServiceLink& service = context_.service();
  // Computed once and used for both the hero and the counters, so the two cannot disagree within
  // one page.
  LiveSummary summary = liveSummary(service.syncDocument(), service.sessionRecord(), t);
  Json out = Json::object();
  out["id"] = "overview";
  out["kind"] = "overview";
  out["hero"] = heroView(summary);
  out["counters"] = Json::array(
      {counter("gifts", t, "overview.gifts", summary.totalGifts),
       counter("likes", t, "overview.likes", summary.totalLikes),
       counter("followers", t, "overview.followers", summary.newFollowers),
       counter("activeOverlays", t, "overview.activeOverlays", summary.activeOverlays)});
  out["setup"] = setupView();
  out["recentLives"] = recentLivesView();
  out["supporter"] = supporterView();
  return out;
}

Json OverviewFeature::heroView(const LiveSummary& summary) const {
  const i18n::Translator& t = context_.translator();
  ServiceLink& service = context_.service();
  const service::LiveInputStatus& live = service.liveInput();
  Json liveRow = Json::object();
  liveRow["isLive"] = summary.isLive;
  liveRow["label"] = t.translate(summary.isLive ? "hero.liveNow" : "hero.notLive");
  liveRow["viewers"] = countMessage(t, "count.viewers", summary.viewers);

  Json actions = Json::array();
  // Both forms keep the id "liveInput", so it stays the same button while label, icon and intent
  // switch with the running state.
  actions.push_back(live.running ? actionJson("liveInput", t.translate("live.stopInput"), "square",
                                              true, intentJson("liveInput.stop"))
                                 : actionJson("liveInput", t.translate("live.startInput"), "play",
                                              true, intentJson("liveInput.start")));
  // Enabled only when signed in and not busy, so a sync is not offered without an account or while
  // the service is at work.
  actions.push_back(actionJson("syncNow", t.translate("runtime.syncNow"), "refresh-cw",
                               service.signedIn() && !service.busy(), intentJson("syncNow")));
  Json out = Json::object();
  out["eyebrow"] = t.translate("hero.eyebrow");
  out["title"] = t.translate("hero.title");
  // Uses the same running state as the button above, so the advice and the button fit together.
  out["nextStep"] = t.translate(
      nextStepKey(service.signedIn(), service.syncDocument(), live.running, service.status()));
  out["live"] = std::move(liveRow);
  out["actions"] = std::move(actions);
  return out;
}

Json OverviewFeature::setupView() const {
  const i18n::Translator& t = context_.translator();
  Checklist items = setupChecklist(readinessInputs(), t);
  // Counted before the loop below, which moves the texts out of the items.
  std::size_t done = doneCount(items);
  bool all = done == items.size();
  Json tiles = Json::array();
  // Taken by non-const reference so that label and detail can be moved. Afterwards the items no
  // longer hold their texts, but their number is unchanged and is still read below.
  for (ChecklistItem& entry : items) {
    Json tile = Json::object();
    tile["id"] = entry.id;
    tile["label"] = std::move(entry.label);
    tile["detail"] = std::move(entry.detail);
    tile["done"] = entry.done;
    // Link and intent are made from the same target, so both lead to the same page.
    tile["href"] = "#" + std::string(entry.target);
    tile["intent"] = navigateIntent(entry.target);
    tiles.push_back(std::move(tile));
  }
  Json out = Json::object();
  out["title"] = t.translate("setup.title");
  // The text is for display; the plain numbers follow as `done` and `total`. With 5 of 8 items
  // done, the page gets 5, 8, `allDone` false and the "setup.finish" verdict.
  out["readyCount"] = t.translate(
      "setup.readyCount", {{"done", i18n::formatGrouped(t, done)},
                           {"total", i18n::formatGrouped(t, static_cast<double>(items.size()))}});
  out["done"] = done;
  out["total"] = items.size();
  out["allDone"] = all;
  out["verdict"] = t.translate(all ? "setup.readyLive" : "setup.finish");
  out["items"] = std::move(tiles);
  return out;
}

Json OverviewFeature::recentLivesView() const {
  const i18n::Translator& t = context_.translator();
  // Read once, so the durations of all listed lives are measured against the same moment.
  common::EpochMs now = context_.scheduler().nowMs();
  Json entries = Json::array();
  // Nothing is sorted here: the order of the merged list decides which four lives appear.
  const Json& sessions = context_.mergedLiveSessions();
  if (sessions.is_array()) {
    for (const Json& session : sessions) {
      // Tests the entries made so far, so records skipped because they are not objects do not use
      // up a place.
      if (entries.size() >= kRecentLives) break;
      if (!session.is_object()) continue;
      std::string line = i18n::formatDuration(
          t, i18n::TimeValue::fromJson(member(session, "startedAt")), sessionEnd(session), now);
      // The line reads as duration, events and actions, for example a duration followed by 120
      // events and 8 actions, with the separator between the parts.
      line += std::string(kSeparator) + countMessage(t, "count.events", countOf(session, "events"));
      line +=
          std::string(kSeparator) + countMessage(t, "count.actions", countOf(session, "actions"));
      Json entry = Json::object();
      entry["id"] = textOf(member(session, "id"));
      // Only the exact status "active" marks a live as running here; the duration follows the end
      // times instead.
      entry["active"] = textOf(member(session, "status")) == "active";
      entry["startedAt"] =
          i18n::formatDateTime(t, i18n::TimeValue::fromJson(member(session, "startedAt")));
      entry["line"] = std::move(line);
      entry["intent"] = navigateIntent("supporters");
      entries.push_back(std::move(entry));
    }
  }
  Json out = Json::object();
  out["title"] = t.translate("overview.recentArchive");
  out["help"] = t.translate("overview.recentArchiveHelp");
  out["openWeb"] = actionJson("openWeb", t.translate("page.openWeb"), "external-link", true,
                              navigateIntent("supporters"));
  out["sessions"] = std::move(entries);
  // Sent whether or not there are sessions, so the view has the text ready for an empty list.
  out["empty"] = t.translate("overview.noSessions");
  return out;
}

Json OverviewFeature::supporterView() const {
  const i18n::Translator& t = context_.translator();
  const Json* snapshot = liveSnapshotOf(context_.service().syncDocument());
  // The first supporter in the list is taken as the top one; points are not compared here, so the
  // list must arrive in ranking order.
  const Json& supporters = listField(snapshot, "topSupporters");
  // Stays null when the list is empty or its first entry is not an object, which tells the view
  // that there is no supporter to show.
  Json top = nullptr;
  if (!supporters.empty() && supporters.front().is_object()) {
    const Json& first = supporters.front();
    top = Json::object();
    top["name"] = textOf(member(first, "name"));
    top["points"] = countText(t, first, "points");
    top["pointsLabel"] = t.translate("loyalty.points");
    top["counters"] = Json::array(
        {labelledJson("giftCoins", t.translate("overview.gifts"), countText(t, first, "giftCoins")),
         labelledJson("likes", t.translate("overview.likes"), countText(t, first, "likes")),
         labelledJson("comments", t.translate("comments.recent"),
                      countText(t, first, "comments"))});
  }
  Json activity = Json::array();
  // Handed to the clock format as the text for an entry without a usable time; translated once for
  // all lines.
  std::string waiting = t.translate("core.waiting");
  for (const Json& entry : listField(snapshot, "recentActivity")) {
    // Counts finished lines, so entries that are not objects do not shorten the strip.
    if (activity.size() >= kActivityStrip) break;
    if (!entry.is_object()) continue;
    // Falls back from display name to user name to a general label, so the middle part of the line
    // has a name even when the event carries none.
    std::string who = textOf(member(entry, "displayName"));
    if (who.empty()) who = textOf(member(entry, "username"));
    if (who.empty()) who = t.translate("overview.live");
    Json line = Json::object();
    line["id"] = textOf(member(entry, "id"));
    // Event kind, name and clock time, in that order. The name comes from outside the dictionary,
    // so it is isolated from the text around it.
    line["text"] = i18n::eventKindLabel(t, textOf(member(entry, "kind"))) +
                   std::string(kSeparator) + i18n::isolate(who) + std::string(kSeparator) +
                   i18n::formatClock(t, i18n::TimeValue::fromJson(member(entry, "at")), waiting);
    activity.push_back(std::move(line));
  }
  Json out = Json::object();
  out["title"] = t.translate("overview.topSupporter");
  out["help"] = t.translate("overview.topSupporterHelp");
  // The last use of `top`; it is null here when no supporter was found, and the text below is sent
  // in both cases.
  out["top"] = std::move(top);
  out["empty"] = t.translate("overview.noSupporter");
  out["activityTitle"] = t.translate("overview.recentActivity");
  out["activity"] = std::move(activity);
  return out;
}

}  // namespace kavro::shell::app
