/*
 * Builds the sync page and the live archive, writes diagnostics, session and settings exports, and
 * restores settings from a file or an automatic copy. The view functions turn session JSON into
 * display JSON and keep nothing; SyncFeature feeds them from its context and maps intents to its
 * methods in addIntents. An export builds its text first, then gives it to the native bridge, or
 * to the clipboard when there is no bridge. Replies may arrive late, so their callbacks test
 * alive_ and stopped_ before using the feature. started arms a timer that renews itself, and stop
 * makes the last copy and ends it.
 */
#include "core/shell/features/sync/sync_feature.hpp"

#include <unicode/locid.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "core/common/note.hpp"
#include "core/common/value.hpp"
#include "core/common/version.hpp"
#include "core/engine/tts_settings.hpp"
#include "core/i18n/formats.hpp"
#include "core/i18n/labels.hpp"
#include "core/records/documents.hpp"
#include "core/shell/app/local_engine.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/view_kit.hpp"
#include "core/store/keys.hpp"

namespace kavro::shell::app {
namespace {

using common::field;

// These limits cut the displayed lists, not the figures beside them: an archive of 30 sessions
// lists 12 and still reports 30.
constexpr std::size_t kHistoryRows = 6;
constexpr std::size_t kArchiveRows = 12;
constexpr std::size_t kDetailRows = 8;
constexpr std::size_t kActivityRows = 40;
constexpr std::size_t kRecentLogRows = 5;
// A file chooser waits for the user; after this long the answer no longer matters.
constexpr std::int64_t kChooseFileTimeoutMs = 15 * 60 * 1000;
// How soon after start, then how often, the settings are compared with their last copy: a
// change is kept within half a minute, and at every normal stop.
constexpr std::int64_t kFirstCopyDelayMs = 5 * 1000;
constexpr std::int64_t kCopyIntervalMs = 30 * 1000;

void note(std::string_view what) {
  common::operatorNote("sync", what);
}

// NaN and infinity read as 0 like a missing value, so the comparisons and formatted figures below
// work with finite numbers.
double number(const Json& record, std::string_view key) {
  double value = common::toNumber(field(record, key), 0);
  return std::isfinite(value) ? value : 0;
}

// A value of another type is not converted: a numeric id reads as empty.
std::string text(const Json& record, std::string_view key) {
  const Json* value = field(record, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// A count with its noun, in the plural form the number takes.
std::string countText(const i18n::Translator& t, std::string_view key, double value) {
  return t.translate(key, {{"count", i18n::countValue(value)}});
}

// The end of a session for its duration: `endedAt`, else `lastEventAt`, else still running.
i18n::TimeValue sessionEnd(const Json& session) {
  if (common::isSet(field(session, "endedAt")))
    return i18n::TimeValue::fromJson(field(session, "endedAt"));
  if (common::isSet(field(session, "lastEventAt"))) {
    return i18n::TimeValue::fromJson(field(session, "lastEventAt"));
  }
  return i18n::TimeValue();
}

std::string sessionDuration(const Json& session, const i18n::Translator& t, common::EpochMs now) {
  return formatDuration(t, i18n::TimeValue::fromJson(field(session, "startedAt")),
                        sessionEnd(session), now);
}

bool uploaded(const Json& session) {
  return common::isSet(field(session, "uploadedAt"));
}

// Returns a copy, or null when nothing matches, which the caller tests with is_null. An empty id
// is turned away first, because text gives an empty string for a session without a usable id and
// the two would match.
Json findSession(const Json& sessions, std::string_view id) {
  if (!sessions.is_array() || id.empty()) return nullptr;
  for (const Json& session : sessions) {
    if (text(session, "id") == id) return session;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Archive views

std::string activityDetailText(const Json& entry, const i18n::Translator& t) {
  std::string kind = text(entry, "kind");
  std::string detail;
  if (kind == "gift") {
    detail = text(entry, "giftName");
    if (detail.empty()) detail = t.translate("event.gift");
    // The coins are added when the field is set, so a gift recorded without them shows its name
    // alone and not a made-up zero.
    if (common::isSet(field(entry, "giftCoins"))) {
      detail += " - " + countText(t, "event.coins", number(entry, "giftCoins"));
    }
  } else if (kind == "comment") {
    detail = text(entry, "comment");
    if (detail.empty()) detail = t.translate("event.comment");
  } else if (kind == "like") {
    detail = t.translate("event.totalLikes",
                         {{"count", i18n::formatGrouped(t, number(entry, "totalLikes"))}});
  } else if (kind == "follow") {
    detail = t.translate("event.newFollower");
  } else if (kind == "join") {
    // One kind covers both sorts of arrival; the isSuperFan field decides the sentence.
    detail = t.translate(common::isSet(field(entry, "isSuperFan")) ? "event.superFanJoined"
                                                                   : "event.joinedLive");
  } else if (kind == "live_started" || kind == "live_ended") {
    // The key is put together from the kind, which works because these two values have keys of
    // their own. A further kind added to this condition needs a matching "event." translation.
    detail = t.translate("event." + kind);
  } else if (kind == "superfan") {
    detail = t.translate("event.superFanEvent");
  } else {
    // An unknown kind is shown as it was recorded, and an entry without a kind shows its source.
    detail = kind.empty() ? text(entry, "source") : kind;
  }
  // The full country name is preferred and the code fills in for it. With neither, nothing is
  // appended.
  std::string country = text(entry, "countryName");
  if (country.empty()) country = text(entry, "countryCode");
  if (!country.empty()) detail += " - " + t.translate("archive.country") + ": " + country;
  return detail;
}

// Takes the first sessions in the order given, without sorting. Input that is not an array gives
// an empty list with the same title and empty texts, so the view needs no special case.
Json sessionHistoryView(const Json& sessions, const i18n::Translator& t, common::EpochMs now) {
  Json entries = Json::array();
  if (sessions.is_array()) {
    for (const Json& session : sessions) {
      if (entries.size() >= kHistoryRows) break;
      std::string status = text(session, "status");
      std::string line = t.translate(
          "sync.started",
          {{"time",
            i18n::formatDateTime(t, i18n::TimeValue::fromJson(field(session, "startedAt")))}});
      // The end time depends on the status here, not on endedAt being set as in liveDetailsView. A
      // session with another status gets no end time in its line.
      if (status == "ended") {
        line +=
            " - " + t.translate("sync.ended",
                                {{"time", i18n::formatDateTime(t, i18n::TimeValue::fromJson(field(
                                                                      session, "endedAt")))}});
      }
      // Independent of the status, so an ended session can show its start, its end and its last
      // event in one line.
      if (common::isSet(field(session, "lastEventAt"))) {
        line += " - " + t.translate("sync.lastEvent",
                                    {{"time", i18n::formatClock(t, i18n::TimeValue::fromJson(field(
                                                                       session, "lastEventAt")))}});
      }
      Json entry = Json::object();
      entry["id"] = text(session, "id");
      entry["started"] =
          i18n::formatDateTime(t, i18n::TimeValue::fromJson(field(session, "startedAt")));
      entry["status"] = status;
      entry["statusLabel"] = liveSessionStatusLabel(t, status);
      entry["duration"] = sessionDuration(session, t, now) + " " + t.translate("sync.total");
      entry["counts"] = Json::array({countText(t, "count.events", number(session, "events")),
                                     countText(t, "count.actions", number(session, "actions")),
                                     countText(t, "count.errors", number(session, "errors"))});
      entry["synced"] = uploaded(session);
      entry["syncLabel"] = t.translate(uploaded(session) ? "sync.synced" : "sync.pendingSync");
      entry["line"] = std::move(line);
      entries.push_back(std::move(entry));
    }
  }
  Json out = Json::object();
  out["title"] = t.translate("sync.sessionHistory");
  out["entries"] = std::move(entries);
  out["emptyTitle"] = t.translate("sync.noSessions");
  out["emptyHelp"] = t.translate("sync.noSessionsHelp");
  return out;
}

// Describes one session in full: times, totals, top supporters, gifts and activity. offerExport
// decides whether there is an export action; without it the member is present but null.
Json liveDetailsView(const Json& session, const i18n::Translator& t, common::EpochMs now,
                     bool offerExport) {
  std::string id = text(session, "id");
  bool synced = uploaded(session);
  Json out = Json::object();
  out["id"] = id;
  out["title"] = t.translate("archive.details");
  out["badge"] = countText(t, "archive.eventsBadge", number(session, "events"));
  out["export"] = offerExport ? actionJson("exportLive", t.translate("archive.export"), "download",
                                           true, intentJson("archive.export", {{"id", id}}))
                              : Json(nullptr);
  out["synced"] = synced;
  // Must be set before the totals below, which read this label back for their sync state row.
  out["syncLabel"] = t.translate(synced ? "archive.synced" : "archive.pending");

  // endedAt and lastEventAt are tested separately: a session without an end says it is still open,
  // and one without events says none. sessionDuration makes its own choice and may end at the last
  // event.
  bool ended = common::isSet(field(session, "endedAt"));
  bool hasEvent = common::isSet(field(session, "lastEventAt"));
  out["times"] = Json::array(
      {labelledJson(
           "started", t.translate("archive.started"),
           i18n::formatDateTime(t, i18n::TimeValue::fromJson(field(session, "startedAt")))),
       labelledJson(
           "ended", t.translate("archive.endedAt"),
           ended ? i18n::formatDateTime(t, i18n::TimeValue::fromJson(field(session, "endedAt")))
                 : t.translate("archive.stillOpen")),
       labelledJson("duration", t.translate("archive.duration"), sessionDuration(session, t, now)),
       labelledJson(
           "latestEvent", t.translate("archive.latestEvent"),
           hasEvent ? i18n::formatClock(t, i18n::TimeValue::fromJson(field(session, "lastEventAt")))
                    : t.translate("archive.none"))});
  out["totals"] =
      Json::array({labelledJson("events", t.translate("archive.events"),
                                i18n::formatGrouped(t, number(session, "events"))),
                   labelledJson("actions", t.translate("archive.actions"),
                                i18n::formatGrouped(t, number(session, "actions"))),
                   labelledJson("errors", t.translate("archive.errors"),
                                i18n::formatGrouped(t, number(session, "errors"))),
                   labelledJson("syncState", t.translate("archive.syncState"), out["syncLabel"])});

  const Json* activity = field(session, "activity");
  // Anything but an array becomes an empty one, so the summary and the activity loop below can
  // take the list as it is. It is a copy, so the session itself stays untouched.
  Json list = activity && activity->is_array() ? *activity : Json::array();
  Json summary = records::summarizeLiveActivity(list);

  Json supporters = Json::array();
  // Keeps the order of the summary and stops after eight rows; the place shown is simply the
  // position in that order.
  for (const Json& supporter : summary["supporters"]) {
    if (supporters.size() >= kDetailRows) break;
    std::string points = countText(t, "archive.points", number(supporter, "points"));
    // Coins are mentioned above zero only, so a supporter without gifts shows points alone.
    if (number(supporter, "giftCoins") > 0) {
      points += " - " + countText(t, "archive.giftCoins", number(supporter, "giftCoins"));
    }
    // The side text is the country, or the number of comments when no country is known.
    std::string side = text(supporter, "country");
    if (side.empty()) {
      side = countText(t, "count.comments", number(supporter, "comments"));
    }
    std::string name = text(supporter, "displayName");
    if (name.empty()) name = text(supporter, "username");
    // The place is the number of rows already added plus one: with two rows present, the third
    // supporter gets 3.
    supporters.push_back(Json{{"place", i18n::formatGrouped(t, double(supporters.size() + 1))},
                              {"name", std::move(name)},
                              {"points", std::move(points)},
                              {"side", std::move(side)}});
  }
  out["supporters"] = Json{{"title", t.translate("archive.topSupporters")},
                           {"entries", std::move(supporters)},
                           {"empty", t.translate("archive.noSupporters")}};

  Json gifts = Json::array();
  // Gifts follow the order of the summary too, with the same limit of eight rows.
  for (const Json& gift : summary["gifts"]) {
    if (gifts.size() >= kDetailRows) break;
    gifts.push_back(
        Json{{"count", i18n::formatGrouped(t, number(gift, "count"))},
             {"name", text(gift, "name")},
             {"coins", countText(t, "archive.giftCoins", number(gift, "totalCoins"))},
             {"senders", countText(t, "archive.giftSenders", number(gift, "senders"))}});
  }
  out["gifts"] = Json{{"title", t.translate("archive.giftDetails")},
                      {"entries", std::move(gifts)},
                      {"empty", t.translate("archive.noGifts")}};

  Json rows = Json::array();
  // The first forty entries in recorded order. The summary above was made from the whole list, so
  // the supporters and gifts can include entries that are not shown here.
  for (const Json& entry : list) {
    if (rows.size() >= kActivityRows) break;
    std::string kind = text(entry, "kind");
    std::string name = text(entry, "displayName");
    if (name.empty()) name = text(entry, "username");
    // The row number is added to the id so that rows stay distinct even when entries share an id
    // or have none: two entries with id "a" in the first two rows become "a-0" and "a-1". The id
    // therefore belongs to the row and changes if the entry moves.
    rows.push_back(
        Json{{"id", text(entry, "id") + "-" + std::to_string(rows.size())},
             {"kind", kind},
             {"kindLabel", eventKindLabel(t, kind.empty() ? text(entry, "source") : kind)},
             {"name", std::move(name)},
             {"detail", activityDetailText(entry, t)},
             {"actions", countText(t, "archive.matchedActions", number(entry, "actions"))},
             {"time", i18n::formatClock(t, i18n::TimeValue::fromJson(field(entry, "at")))}});
  }
  out["activity"] = Json{{"title", t.translate("archive.allActivity")},
                         {"entries", std::move(rows)},
                         {"empty", t.translate("archive.noActivity")}};
  return out;
}

// Lists the first twelve sessions and opens one of them in detail. selectedId is matched against
// the listed sessions only, so a session beyond the limit cannot be opened by its id.
Json archiveBrowserView(const Json& sessions, std::string_view selectedId,
                        const i18n::Translator& t, common::EpochMs now) {
  std::size_t total = sessions.is_array() ? sessions.size() : 0;
  // Everything below counts up to shown, which is 0 for input that is not an array, so sessions is
  // not indexed in that case.
  std::size_t shown = std::min(total, kArchiveRows);
  // A pick that is no longer among the listed sessions falls back to the first.
  std::size_t selected = 0;
  for (std::size_t i = 0; i < shown; ++i) {
    if (!selectedId.empty() && text(sessions[i], "id") == selectedId) selected = i;
  }
  Json entries = Json::array();
  for (std::size_t i = 0; i < shown; ++i) {
    const Json& session = sessions[i];
    // Only the status "active" counts as open; any other status, or none, is shown as ended.
    bool open = text(session, "status") == "active";
    std::string id = text(session, "id");
    // Numbers run down from the total, not from the rows shown: with 30 sessions the first row is
    // 30 and the twelfth is 19. The first session in the list thus carries the highest number.
    entries.push_back(Json{
        {"id", id},
        {"number", t.translate("archive.liveNumber",
                               {{"number", i18n::formatGrouped(t, double(total - i))}})},
        {"started",
         i18n::formatDateTime(t, i18n::TimeValue::fromJson(field(session, "startedAt")))},
        {"open", open},
        {"state", t.translate(open ? "archive.open" : "archive.ended")},
        {"figures", Json::array({labelledJson("events", t.translate("archive.events"),
                                              i18n::formatGrouped(t, number(session, "events"))),
                                 labelledJson("actions", t.translate("archive.actions"),
                                              i18n::formatGrouped(t, number(session, "actions"))),
                                 labelledJson("errors", t.translate("archive.errors"),
                                              i18n::formatGrouped(t, number(session, "errors")))})},
        {"selected", i == selected},
        {"intent", intentJson("archive.select", {{"id", id}})}});
  }
  Json out = Json::object();
  out["title"] = t.translate("archive.title");
  out["help"] = t.translate("archive.help");
  out["savedLives"] = countText(t, "archive.savedLives", static_cast<double>(total));
  out["entries"] = std::move(entries);
  // The check on shown is needed because selected is 0 even when there is no session to read.
  out["details"] = shown == 0 ? Json(nullptr) : liveDetailsView(sessions[selected], t, now, true);
  out["emptyTitle"] = t.translate("archive.emptyTitle");
  out["emptyHelp"] = t.translate("archive.emptyHelp");
  return out;
}

// ---------------------------------------------------------------------------------------------
// The module

SyncFeature::SyncFeature(FeatureContext& context, std::filesystem::path historyFolder)
    : context_(context) {
  // An empty folder leaves history_ unset, which switches the automatic copies off: the timer is
  // not started, the backup view is null and a restore by name reports a missing copy.
  if (!historyFolder.empty()) history_.emplace(std::move(historyFolder));
}

void SyncFeature::started() {
  if (!history_) return;
  // The handle is kept so that stop can cancel the wait. With the delays above, copies are tried
  // about 5, 35 and 65 seconds after the start.
  historyTimer_ = context_.scheduler().callAfter(kFirstCopyDelayMs, [this] {
    keepSettingsCopy();
    scheduleSettingsCopy();
  });
}

// The timer fires once, so each run arms the next one. Arming comes after the copy, so two copies
// do not overlap and the interval counts from the end of the work.
void SyncFeature::scheduleSettingsCopy() {
  historyTimer_ = context_.scheduler().callAfter(kCopyIntervalMs, [this] {
    keepSettingsCopy();
    scheduleSettingsCopy();
  });
}

// The order matters. The timer goes first so no further run is due, and the last copy is made
// before stopped_ is set, because keepSettingsCopy does nothing afterwards. Resetting alive_ makes
// the weak pointers held by waiting callbacks expire. A second call makes no further copy.
void SyncFeature::stop() {
  historyTimer_.cancel();
  // The settings as they are at a normal stop are kept too.
  if (!stopped_) keepSettingsCopy();
  stopped_ = true;
  alive_.reset();
}

// Makes one copy of the current settings if history is on and the feature is running. Failures end
// here as a note or a log line and are not thrown, so the timer callback goes on to arm the next
// run.
void SyncFeature::keepSettingsCopy() {
  if (!history_ || stopped_) return;
  std::string text;
  try {
    text = settingsText();
  } catch (const std::exception& error) {
    note(std::string("settings copy not made: ") + error.what());
    return;
  }
  // The newest name is remembered before saving, because a save without an error does not say
  // whether a copy was added. Comparing it with the front of the list afterwards tells.
  const std::vector<records::SettingsHistory::Entry> before = history_->list();
  const std::string newestBefore = before.empty() ? std::string() : before.front().name;
  std::string failure = history_->save(text, context_.scheduler().nowMs());
  if (!failure.empty()) {
    // Once per kind of failure, not every half minute.
    if (failure != historyError_) {
      report("warning", "settings", "Automatic settings backup could not be written.",
             Json{{"error", failure}});
    }
    // Remembered after the comparison above. Three runs failing with the same text write one log
    // line; a different text writes another.
    historyError_ = std::move(failure);
    return;
  }
  // Forgetting the error on success means that the same failure is reported again if it returns
  // later.
  historyError_.clear();
  std::vector<records::SettingsHistory::Entry> copies = history_->list();
  // Views are rebuilt only when a new copy appeared, not on every run of the timer.
  if (!copies.empty() && copies.front().name != newestBefore) context_.viewChanged();
}

// Null without a history folder, which buildPage passes on as it is; an empty list with its own
// text means that there is a folder but no copy yet.
Json SyncFeature::earlierBackupsView() const {
  if (!history_) return nullptr;
  const i18n::Translator& t = context_.translator();
  Json entries = Json::array();
  for (const records::SettingsHistory::Entry& entry : history_->list()) {
    // The name of the copy identifies it throughout: it makes the action id distinct for each copy
    // and travels in the intent back to restoreEarlier.
    entries.push_back(
        Json{{"name", entry.name},
             {"savedAt", i18n::formatDateTime(t, i18n::TimeValue(entry.savedAt))},
             {"action",
              actionJson("restore-" + entry.name, t.translate("sync.restoreEarlier"), "folder-open",
                         true, intentJson("sync.restoreEarlier", Json{{"name", entry.name}}))}});
  }
  return Json{{"title", t.translate("sync.earlierBackups")},
              {"help", t.translate("sync.earlierBackupsHelp")},
              {"empty", t.translate("sync.noEarlierBackups")},
              {"entries", std::move(entries)}};
}

void SyncFeature::restoreEarlier(std::string_view name) {
  // The name comes from a button in a view, so the copy may be gone by now. A missing history
  // folder ends in the same message.
  std::optional<std::string> text = history_ ? history_->read(name) : std::nullopt;
  if (!text) {
    return importFailed(context_.translator().translate("message.settingsCopyMissing"));
  }
  // The same checks as a file the creator picks.
  restoreSettingsText(*text);
}

Json SyncFeature::archivePanel() {
  // selectedSession_ may be empty or name a session that is no longer listed; the view then shows
  // the first one and the stored choice stays as it is.
  return archiveBrowserView(context_.mergedLiveSessions(), selectedSession_, context_.translator(),
                            context_.scheduler().nowMs());
}

// Gathers the figures, the actions, the backup part, the session history and the recent logs into
// one object. The page id is not used, so the result is the same for any id.
Json SyncFeature::buildPage(std::string_view /*pageId*/) {
  const i18n::Translator& t = context_.translator();
  const Json& sessions = context_.mergedLiveSessions();
  const Json& logList = context_.logs().logs();
  std::size_t pendingLogs = 0;
  std::size_t pendingSessions = 0;
  // The page is built even when the pending records cannot be read. The counts keep what was
  // reached: if the logs are counted and the sessions then fail, the log count stays and the
  // session count is 0.
  try {
    pendingLogs = context_.logs().pendingLogs().size();
    pendingSessions = context_.liveSessions().pendingLiveSessions().size();
  } catch (const std::exception& error) {
    note(std::string("pending records unreadable: ") + error.what());
  }
  Json out = Json::object();
  out["id"] = "sync";
  out["kind"] = "sync";
  out["title"] = t.translate("sync.title");
  out["figures"] =
      Json::array({labelledJson("localLogs", t.translate("sync.localLogs"),
                                i18n::formatCount(t, static_cast<double>(logList.size()))),
                   labelledJson("pendingLogs", t.translate("sync.pendingLogs"),
                                i18n::formatCount(t, static_cast<double>(pendingLogs))),
                   labelledJson("liveSessions", t.translate("sync.liveSessions"),
                                i18n::formatCount(t, static_cast<double>(sessions.size()))),
                   labelledJson("pendingSessions", t.translate("sync.pendingSessions"),
                                i18n::formatCount(t, static_cast<double>(pendingSessions)))});
  out["actions"] =
      Json::array({actionJson("uploadPending", t.translate("sync.uploadPending"), "cloud",
                              canUpload(), intentJson("sync.uploadPending")),
                   actionJson("copyDiagnostics", t.translate("sync.copyDiagnostics"),
                              "clipboard-check", true, intentJson("sync.copyDiagnostics")),
                   actionJson("saveDiagnostics", t.translate("sync.saveDiagnostics"), "download",
                              true, intentJson("sync.saveDiagnostics")),
                   actionJson("exportSettings", t.translate("sync.exportSettings"), "share-2", true,
                              intentJson("sync.exportSettings")),
                   actionJson("importSettings", t.translate("sync.importSettings"), "folder-open",
                              true, intentJson("sync.importSettings"))});
  out["backup"] = Json{{"title", t.translate("sync.backupTitle")},
                       {"help", t.translate("sync.backupHelp")},
                       {"earlier", earlierBackupsView()}};
  // Built from the server in use and the one waiting for confirmation, which restoreSettingsText
  // may have proposed from a backup.
  out["originChange"] =
      originChangeView(t, context_.service().serviceOrigin(), context_.service().pendingOrigin());
  out["diagnosticsHelp"] = t.translate("sync.diagnosticsHelp");
  out["history"] = sessionHistoryView(sessions, t, context_.scheduler().nowMs());
  Json logs = Json::array();
  if (logList.is_array()) {
    // The first five records in the order of the log store; nothing is sorted here.
    for (const Json& record : logList) {
      if (logs.size() >= kRecentLogRows) break;
      std::string level = text(record, "level");
      logs.push_back(Json{{"id", text(record, "id")},
                          {"level", level},
                          {"area", text(record, "area")},
                          {"message", text(record, "message")}});
    }
  }
  out["logs"] =
      Json{{"title", t.translate("notifications.recentLogs")}, {"entries", std::move(logs)}};
  return out;
}

// Both conditions are needed: without a session there is nobody to upload for, and a sync that is
// already running must not be joined by a second upload.
bool SyncFeature::canUpload() const {
  ServiceLink& service = context_.service();
  return service.signedIn() && service.syncState() != "syncing";
}

void SyncFeature::addIntents(IntentTable& table) {
  // Wraps a handler without declared arguments. The intent answers done as soon as the handler
  // returns, so a failure or a later reply reaches the creator through the status message and not
  // through this result.
  auto button = [&](std::string name, std::function<void(const IntentArgs&)> run) {
    table.add(std::move(name), {}, [run = std::move(run)](const IntentArgs& args) {
      run(args);
      return IntentResult::done();
    });
  };
  // A stale view may still offer the button: the same rule as its enabled flag.
  button("sync.uploadPending", [this](const IntentArgs&) {
    if (canUpload()) context_.service().uploadNow();
  });
  button("sync.copyDiagnostics", [this](const IntentArgs&) { copyDiagnostics(); });
  button("sync.saveDiagnostics", [this](const IntentArgs&) { saveDiagnostics(); });
  button("sync.exportSettings", [this](const IntentArgs&) { exportSettings(); });
  // The asking client is passed along so that, without a bridge, the file chooser opens in the
  // view where the button was pressed.
  button("sync.importSettings", [this](const IntentArgs& args) { importSettings(args.client()); });
  table.add("sync.restoreEarlier", {{"name"}}, [this](const IntentArgs& args) {
    restoreEarlier(args.text("name"));
    return IntentResult::done();
  });
  // The creator's answer to a restored backup's other server.
  button("sync.confirmOrigin", [this](const IntentArgs&) { context_.service().confirmOrigin(); });
  button("sync.keepOrigin", [this](const IntentArgs&) { context_.service().keepOrigin(); });
  // The id is stored unchecked, since archiveBrowserView copes with one it does not find.
  table.add("archive.select", {{"id"}}, [this](const IntentArgs& args) {
    selectedSession_ = args.text("id");
    return IntentResult::done();
  });
  table.add("archive.export", {{"id"}}, [this](const IntentArgs& args) {
    // Looked up afresh, because the sessions may have changed since the view was drawn; an id that
    // is gone is refused. The result is a copy, so it stays whole during the export.
    Json session = findSession(context_.mergedLiveSessions(), args.text("id"));
    if (session.is_null()) return IntentResult::refuse("no such session");
    exportLiveSession(session);
    return IntentResult::done();
  });
}

// ---------------------------------------------------------------------------------------------
// Documents

std::string SyncFeature::diagnosticsText() {
  // Collects the state of the service, the engine and the stores into one set of inputs, lets the
  // features add theirs, and turns the result into text at the end.
  ServiceLink& service = context_.service();
  LocalEngine& local = context_.engine();
  records::DiagnosticsInputs in;
  in.version = std::string(common::kAppVersion);
  in.deviceId = service.deviceId();
  in.baseUrl = service.serviceOrigin();
  in.status = service.status();
  // Null stands for a service that has no sync document yet.
  in.lastSyncDocument = service.syncDocument() ? *service.syncDocument() : Json(nullptr);
  in.message = context_.statusMessage();
  in.syncState = service.syncState();
  const Json& session = service.sessionRecord();
  // Without a session record the user and the expiry time keep the defaults of the inputs.
  if (session.is_object()) {
    const Json* user = field(session, "user");
    in.sessionUser = user && user->is_object() ? *user : Json::object();
    in.sessionExpiresAt = common::toNumber(field(session, "expiresAt"), 0);
  }
  in.liveInput = service.liveInput().toJson();
  in.recentEvents = Json::array();
  for (const engine::LiveFeedEntry& entry : local.feed().entries()) {
    in.recentEvents.push_back(entry.toJson());
  }
  // Without an OBS feature the stored settings speak for it.
  in.obsStatus =
      Json{{"connected", false}, {"connecting", false}, {"message", ""}, {"scenes", Json::array()}};
  in.obsScene = context_.store().get(store::keys::kObsScene).value_or("");
  in.obsSource = context_.store().get(store::keys::kObsSource).value_or("KAVRO Desktop Overlay");
  in.overlayUrl = context_.localOverlayUrl();
  engine::ActionEngine& engine = local.engine();
  const engine::ActionJobPtr& active = engine.active();
  // Null when no job is running, and also when the running job has no rule to name.
  Json activeName = nullptr;
  if (active && active->rule) activeName = common::textField(active->rule->json, "name");
  Json history = Json::array();
  for (const auto& entry : engine.snapshot().history) history.push_back(entry.toJson());
  in.engineSnapshot = Json{{"completed", engine.completed()},
                           {"dropped", engine.dropped()},
                           {"failed", engine.failed()},
                           {"queue", engine.waitingCount()},
                           {"active", activeName},
                           {"lastMessage", engine.lastMessage()},
                           {"history", std::move(history)}};
  const Json* rules = field(local.rules().config(), "rules");
  // Counts 0 when the configuration holds no list of rules.
  in.rules = rules && rules->is_array() ? rules->size() : 0;
  in.actionsEnabled = common::isSet(field(local.rules().config(), "allEnabled"));
  in.localActionsPaused = local.rules().paused();
  in.ttsSettings = engine::ttsSettingsToJson(engine.ttsSettings());
  in.assets = Json::array();
  in.release =
      Json{{"status", "idle"}, {"message", context_.translator().translate("release.notRun")}};
  // These two are pointers to the stores' own data, not copies, so they must stay valid until the
  // bundle is made at the end of this method.
  in.logs = &context_.logs().logs();
  in.sessions = &context_.liveSessions().sessions();
  // Runs after the defaults are set, so a feature can replace them, and before the bundle is made,
  // or its additions would be missing.
  context_.forEachFeature([&in](Feature& feature) { feature.addDiagnostics(in); });
  return records::diagnosticsBundle(in, context_.scheduler().nowMs());
}

// The same text serves the manual export and the automatic copies, so restoreSettingsText can read
// both. A value added here has to be taken back there or in a feature's restoreBackup.
std::string SyncFeature::settingsText() {
  ServiceLink& service = context_.service();
  LocalEngine& local = context_.engine();
  records::SettingsBackupInputs in;
  in.baseUrl = service.serviceOrigin();
  // The live token is part of the backup inputs, so the resulting text has to be handled as a
  // secret.
  in.liveToken = service.liveToken();
  // The fallback stands in for a key that is not stored; a stored empty string is kept as it is.
  auto stored = [&](std::string_view key, std::string fallback) {
    return context_.store().get(key).value_or(std::move(fallback));
  };
  // Without an OBS feature the stored settings speak for it.
  in.obsUrl = stored(store::keys::kObsUrl, "ws://127.0.0.1:4455");
  in.obsScene = stored(store::keys::kObsScene, "");
  in.obsSource = stored(store::keys::kObsSource, "KAVRO Desktop Overlay");
  in.tts = engine::ttsSettingsToJson(local.engine().ttsSettings());
  in.localAssets = Json::array();
  in.activeScreen = static_cast<double>(local.rules().activeScreen());
  in.localActionsPaused = local.rules().paused();
  // The features come last and may replace the values read from the store above.
  context_.forEachFeature([&in](Feature& feature) { feature.addBackup(in); });
  return records::settingsBackup(in, context_.scheduler().nowMs());
}

// ---------------------------------------------------------------------------------------------
// Flows

void SyncFeature::report(std::string_view level, std::string_view area, std::string_view message,
                         std::optional<Json> meta) {
  // A log line that cannot be stored is noted and dropped, so the flow that reports it still gets
  // to its status message.
  try {
    context_.logs().writeLog(level, area, message, std::move(meta));
  } catch (const std::exception& error) {
    note(std::string("log line not stored: ") + error.what());
  }
}

void SyncFeature::copyDiagnostics() {
  // The text is built before the log line is written, so the bundle does not contain the entry
  // about its own copying.
  context_.copyText(diagnosticsText());
  report("info", "diagnostics", "Diagnostics bundle copied to clipboard.", std::nullopt);
  context_.setStatusMessage(i18n::LocalText("message.diagnosticsCopied"));
}

void SyncFeature::saveDiagnostics() {
  runtime::NativeBridge* bridge = context_.bridge();
  if (!bridge) {
    // copyDiagnostics sets its own status message, so the one about the missing file dialog has to
    // follow it to be the one that stays.
    copyDiagnostics();
    context_.setStatusMessage(i18n::LocalText("message.diagnosticsFileUnavailable"));
    return;
  }
  // Built before the request is sent, so the file shows the state at the press of the button and
  // not at the reply.
  std::string content = diagnosticsText();
  Json args = Json{{"fileName", records::diagnosticsFileName(context_.scheduler().nowMs())},
                   {"content", std::move(content)}};
  // A weak copy is captured so that the callback can test it without touching the feature, which
  // may be gone by the time the reply comes.
  std::weak_ptr<int> alive = alive_;
  bridge->invoke(
      "save_diagnostics_bundle", std::move(args), [this, alive](runtime::NativeReply reply) {
        // The order matters: stopped_ is a member and may be read only once alive is known not to
        // have expired.
        if (alive.expired() || stopped_) return;
        if (!reply.ok) {
          // The bridge refuses with plain texts: the fixed sentence, no log line.
          context_.setFailureMessage(i18n::LocalText("message.diagnosticsSaveFailed"));
          return;
        }
        // A successful reply without a path ends the flow with neither a message nor a log line.
        if (!reply.value.is_string() || reply.value.get<std::string>().empty()) return;
        std::string path = reply.value.get<std::string>();
        report("info", "diagnostics", "Diagnostics bundle saved.", Json{{"path", path}});
        // The log keeps the path as it came; the isolated form is for the sentence shown on
        // screen, where it sits inside translated text.
        std::string shown = i18n::isolate(path);
        context_.setStatusMessage(i18n::LocalText("message.diagnosticsSaved", {{"path", shown}}));
      });
}

void SyncFeature::exportLiveSession(const Json& session) {
  ServiceLink& service = context_.service();
  // Copied out because the callback outlives the session reference: the intent handler passes a
  // local object that is gone when the reply arrives.
  std::string sessionId = text(session, "id");
  std::string content =
      records::liveSessionExport(session, common::kAppVersion, service.deviceId(),
                                 service.serviceOrigin(), context_.scheduler().nowMs());
  runtime::NativeBridge* bridge = context_.bridge();
  // Without a bridge the clipboard takes the place of the file, and the log line and the message
  // say so.
  if (!bridge) {
    context_.copyText(std::move(content));
    report("info", "archive", "Live session export copied to clipboard.",
           Json{{"sessionId", sessionId}});
    context_.setStatusMessage(i18n::LocalText("message.liveSessionCopied"));
    return;
  }
  Json args =
      Json{{"fileName", records::liveSessionFileName(session)}, {"content", std::move(content)}};
  std::weak_ptr<int> alive = alive_;
  // The command is the one used for diagnostics and settings too; the file name and the content
  // make the difference.
  bridge->invoke("save_diagnostics_bundle", std::move(args),
                 [this, alive, sessionId](runtime::NativeReply reply) {
                   if (alive.expired() || stopped_) return;
                   if (!reply.ok) {
                     // Here a refusal is logged with the session id, whereas saveDiagnostics shows
                     // its message without a log line.
                     report("error", "archive", "Live session could not be exported.",
                            Json{{"sessionId", sessionId}});
                     context_.setFailureMessage(i18n::LocalText("message.liveSessionExportFailed"));
                     return;
                   }
                   if (!reply.value.is_string() || reply.value.get<std::string>().empty()) return;
                   // The log line carries both the session id and the path, so an exported file
                   // can be matched with its session.
                   report("info", "archive", "Live session exported.",
                          Json{{"sessionId", sessionId}, {"path", reply.value}});
                   context_.setStatusMessage(i18n::LocalText("message.liveSessionExported"));
                 });
}

void SyncFeature::exportSettings() {
  // Taken once, before the choice between bridge and clipboard, so both get the same text.
  std::string content = settingsText();
  runtime::NativeBridge* bridge = context_.bridge();
  if (!bridge) {
    context_.copyText(std::move(content));
    report("info", "settings", "Desktop settings backup copied to clipboard.", std::nullopt);
    context_.setStatusMessage(i18n::LocalText("message.settingsCopied"));
    return;
  }
  Json args = Json{{"fileName", records::settingsFileName(context_.scheduler().nowMs())},
                   {"content", std::move(content)}};
  std::weak_ptr<int> alive = alive_;
  bridge->invoke(
      "save_diagnostics_bundle", std::move(args), [this, alive](runtime::NativeReply reply) {
        if (alive.expired() || stopped_) return;
        if (!reply.ok) {
          report("error", "settings", "Settings backup could not be exported.", std::nullopt);
          context_.setFailureMessage(i18n::LocalText("message.settingsExportFailed"));
          return;
        }
        // As in the other exports, a reply without a path is neither a success nor a failure and
        // changes nothing on screen.
        if (!reply.value.is_string() || reply.value.get<std::string>().empty()) return;
        report("info", "settings", "Desktop settings backup exported.",
               Json{{"path", reply.value}});
        context_.setStatusMessage(i18n::LocalText("message.settingsExported"));
      });
}

// Picks the file through the native dialog when there is a bridge, otherwise through a chooser in
// a view. Both ways end in restoreSettingsText, so they share its checks and messages.
void SyncFeature::importSettings(server::ClientId client) {
  std::weak_ptr<int> alive = alive_;
  if (runtime::NativeBridge* bridge = context_.bridge()) {
    bridge->invoke("open_settings_backup", Json::object(),
                   [this, alive](runtime::NativeReply reply) {
                     if (alive.expired() || stopped_) return;
                     // A refusal is a plain text, not an error: the fixed sentences.
                     if (!reply.ok) return importFailed("");
                     // Null: the dialog was closed without a file.
                     if (!reply.value.is_string()) return;
                     restoreSettingsText(reply.value.get<std::string>());
                   });
    return;
  }
  // Client 0 stands for no particular view, so the primary one is tried. If that is 0 too, the
  // import ends with a note, since there is no view to ask.
  if (client == 0) client = context_.primaryView();
  if (client == 0) return note("no view to choose a settings file in");
  Json args = Json{{"accept", "application/json,.json"}, {"as", "text"}};
  context_.requestEffect(client, "file.choose", std::move(args), kChooseFileTimeoutMs,
                         [this, alive](const EffectOutcome& outcome) {
                           if (alive.expired() || stopped_) return;
                           // A chooser that was closed, or a view that went away, ends the
                           // import silently.
                           if (outcome.timedOut) return;
                           if (!outcome.ok) {
                             return importFailed("Could not read selected settings file.");
                           }
                           // An answer without an object ends silently like a closed chooser,
                           // while an object without a text is reported as a file that could not
                           // be read.
                           if (!outcome.value.is_object()) return;
                           const Json* content = field(outcome.value, "text");
                           if (!content || !content->is_string()) {
                             return importFailed("Could not read selected settings file.");
                           }
                           restoreSettingsText(content->get<std::string>());
                         });
}

// An empty message asks for the general sentence: a fixed English one in the log and a translated
// one on screen. A message that is given appears unchanged in both.
void SyncFeature::importFailed(const std::string& message) {
  report("error", "settings", message.empty() ? "Settings backup could not be imported." : message,
         std::nullopt);
  context_.setFailureMessage(
      message.empty() ? context_.translator().translate("message.settingsImportFailed") : message);
}

// Works in two stages: the content is read and checked as a whole, then applied part by part. It
// ends with exactly one outcome on screen: a failure, an import waiting for its server, a full
// import, or an import that kept some fields.
void SyncFeature::restoreSettingsText(const std::string& content) {
  // Caught separately so that an empty file gets its own message and not the one for invalid
  // content.
  if (content.empty()) {
    return importFailed(context_.translator().translate("message.settingsEmptyFile"));
  }
  // Declared outside the try blocks because the second stage and the closing messages use what the
  // first one read.
  records::RestoredSettings restored;
  std::optional<std::string> proposedOrigin;
  try {
    // Every member is read and checked before anything changes: a refused file restores nothing.
    restored = records::readSettingsBackup(
        content, context_.translator().translate("message.settingsInvalid"),
        context_.translator().translate("message.settingsBadOrigin"),
        context_.translator().translate("message.settingsNotObject"));
  } catch (const std::exception& error) {
    // The text of the exception goes to the screen, which is why the translated sentences are
    // handed to the reader above.
    return importFailed(error.what());
  }
  try {
    ServiceLink& service = context_.service();
    LocalEngine& local = context_.engine();
    // Another server only after the creator confirms it: the session must never follow a file.
    if (restored.baseUrl && service.proposeOrigin(*restored.baseUrl)) {
      // Copied while the pending origin is known to be set, right after the proposal was accepted;
      // the messages at the end use this copy.
      proposedOrigin = *service.pendingOrigin();
    }
    // A field that restored says it keeps is skipped here, so the current value stays. The same
    // test guards the screen and the pause below.
    if (!restored.keeps("liveToken")) service.setLiveToken(restored.liveToken);
    if (!restored.keeps("activeScreen")) {
      local.rules().setActiveScreen(common::numberJson(restored.activeScreen));
    }
    if (!restored.keeps("safety.localActionsPaused")) {
      local.rules().setPaused(restored.localActionsPaused);
    }
    // Each feature takes its own part, as it stores it.
    context_.forEachFeature([&restored](Feature& feature) { feature.restoreBackup(restored); });
  } catch (const std::exception& error) {
    return importFailed(error.what());
  }
  std::string fields;
  for (const std::string& field : restored.keptFields) {
    // Joins the names for the message: liveToken and activeScreen give "liveToken, activeScreen",
    // with no separator before the first.
    fields += (fields.empty() ? "" : ", ") + field;
  }
  // Comes first because the creator still has a decision to make; the other settings are already
  // in place by now. Kept fields raise the log level to warning and choose the longer message.
  if (proposedOrigin) {
    Json meta = Json{{"proposedOrigin", *proposedOrigin}};
    if (!restored.keptFields.empty()) meta["keptFields"] = restored.keptFields;
    report(restored.keptFields.empty() ? "info" : "warning", "settings",
           "Desktop settings backup imported; its server waits for confirmation.", meta);
    std::string shown = i18n::isolate(*proposedOrigin);
    context_.setStatusMessage(
        restored.keptFields.empty()
            ? i18n::LocalText("message.settingsImportedOriginPending", {{"origin", shown}})
            : i18n::LocalText("message.settingsImportedOriginPendingKept",
                              {{"origin", shown}, {"text", fields}}));
    return;
  }
  if (restored.keptFields.empty()) {
    report("info", "settings", "Desktop settings backup imported.", std::nullopt);
    context_.setStatusMessage(i18n::LocalText("message.settingsImported"));
    return;
  }
  // Reached when some fields were kept and no server is waiting. The log gets the names as a list,
  // the screen gets them as one text.
  report("warning", "settings", "Desktop settings backup imported.",
         Json{{"keptFields", restored.keptFields}});
  context_.setStatusMessage(i18n::LocalText("message.settingsImportedKept", {{"text", fields}}));
}

}  // namespace kavro::shell::app
