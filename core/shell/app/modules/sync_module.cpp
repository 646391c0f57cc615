/*
 * Draws the sync page and the archive part of the web dashboard as JSON, and runs the intents
 * behind them: upload, picking or exporting a session, diagnostics, and settings backup and
 * restore. The view functions work on records, translator and time passed in by the module, which
 * takes them from the application. An export builds its whole text first, then hands it to the
 * native bridge, or to the clipboard when there is no bridge. Answers from the bridge or a file
 * chooser arrive in callbacks, which check that the module is still running before they touch it.
 */
#include "core/shell/app/modules/sync_module.hpp"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <utility>

#include "core/assets/local_assets.hpp"
#include "core/common/value.hpp"
#include "core/engine/tts_settings.hpp"
#include "core/records/documents.hpp"
#include "core/shell/app/application.hpp"
#include "core/shell/app/modules/release_module.hpp"
#include "core/shell/app/view_models.hpp"
#include "core/i18n/formats.hpp"
#include "core/i18n/labels.hpp"
#include "core/store/keys.hpp"

#ifndef KAVRO_APP_VERSION
// Goes into the diagnostics bundle and the session export. The release module has the same
// fallback, so the two must change together, or the page and the exported documents name different
// versions.
#define KAVRO_APP_VERSION "0.1.13"
#endif

namespace kavro::shell::app {
namespace {

using common::field;

// These limits cap what the views draw, not what is stored or counted. Each builder stops adding
// rows at its limit, while figures such as the number of saved lives still use the full list.
constexpr std::size_t kHistoryRows = 6;
constexpr std::size_t kArchiveRows = 12;
// Applies to supporters and gifts separately, so the details hold up to 8 of each.
constexpr std::size_t kDetailRows = 8;
constexpr std::size_t kActivityRows = 40;
constexpr std::size_t kRecentLogRows = 5;
// A file chooser waits for the user; after this long the answer no longer matters.
constexpr std::int64_t kChooseFileTimeoutMs = 15 * 60 * 1000;

// Writes to standard error and not to the log store, because report() comes here when the log
// store itself has failed.
void note(std::string_view what) {
  std::cerr << "kavro sync: " << what << '\n';
}

// A number with the region's thousands grouping (not compacted like formatCount).
std::string grouped(double value) {
  // NaN and the infinities are shown as 0, so neither the formatter nor the llround() fallback
  // below receives them.
  if (!std::isfinite(value)) value = 0;
  // Each thread builds its formatter at its first call and keeps it. A default locale changed
  // afterwards has no effect on a thread that already has one.
  thread_local std::optional<icu::number::LocalizedNumberFormatter> formatter;
  if (!formatter) {
    icu::Locale locale = icu::Locale::getDefault();
    std::string_view language = locale.getLanguage();
    // ICU turns the C and POSIX process locales into en_US_POSIX, whose numbers have no grouping.
    // That variant and a missing language are replaced by US English, where 1234.56 is written
    // "1,234.6".
    if (language.empty() || language == "root" ||
        std::string_view(locale.getVariant()) == "POSIX") {
      locale = icu::Locale("en", "US");
    }
    formatter = icu::number::NumberFormatter::withLocale(locale).precision(
        icu::number::Precision::maxFraction(1));
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = formatter->formatDouble(value, status).toString(status);
  // If ICU fails, the text is a whole number without grouping: 1234.56 gives "1235".
  if (U_FAILURE(status)) return std::to_string(std::llround(value));
  std::string out;
  text.toUTF8String(out);
  return out;
}

double number(const Json& record, std::string_view key) {
  // The fallback is 0, and a value that is not finite becomes 0 as well, so callers can compare
  // and format the result without a check of their own.
  double value = common::toNumber(field(record, key), 0);
  return std::isfinite(value) ? value : 0;
}

std::string text(const Json& record, std::string_view key) {
  const Json* value = field(record, key);
  // A member of another type counts as missing: an id stored as the number 7 reads as "", not "7".
  // Callers rely on the empty string to move on to their next choice, such as the username when
  // there is no display name.
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::string countText(const i18n::Translator& t, std::string_view key, double value) {
  // The number is formatted before it is put into the sentence, so the translation decides only
  // where {count} stands.
  std::string count = grouped(value);
  return t.translate(key, {{"count", count}});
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
  // `now` comes from the caller, so all sessions drawn in one build are measured against the same
  // moment.
  return formatDuration(t, i18n::TimeValue::fromJson(field(session, "startedAt")), sessionEnd(session),
                        now);
}

bool uploaded(const Json& session) {
  return common::isSet(field(session, "uploadedAt"));
}

Json findSession(const Json& sessions, std::string_view id) {
  // An empty id is refused up front, because text() also gives "" for a session without an id and
  // the two would match. The result is a copy, or null if nothing matches, so the caller can keep
  // using it when the application's session list is refreshed.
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
  // First picks a text by the entry's kind, then adds the country to whatever was chosen. Gifts
  // and comments use their own text and fall back to a general label when it is empty.
  std::string kind = text(entry, "kind");
  std::string detail;
  if (kind == "gift") {
    detail = text(entry, "giftName");
    if (detail.empty()) detail = t.translate("event.gift");
    // The coins are added only if the entry carries them. A gift "Rose" with 1200 coins gives
    // "Rose - 1,200" and the translated word for coins in a US locale.
    if (common::isSet(field(entry, "giftCoins"))) {
      detail += " - " + grouped(number(entry, "giftCoins")) + " " + t.translate("event.coins");
    }
  } else if (kind == "comment") {
    detail = text(entry, "comment");
    if (detail.empty()) detail = t.translate("event.comment");
  } else if (kind == "like") {
    detail = countText(t, "event.totalLikes", number(entry, "totalLikes"));
  } else if (kind == "follow") {
    detail = t.translate("event.newFollower");
  } else if (kind == "join") {
    detail = t.translate(common::isSet(field(entry, "isSuperFan")) ? "event.superFanJoined"
                                                                   : "event.joinedLive");
  } else if (kind == "live_started" || kind == "live_ended") {
    // The kind is the last part of the translation key: "live_ended" looks up "event.live_ended".
    // Changing the spelling of the kind therefore needs new keys too.
    detail = t.translate("event." + kind);
  } else if (kind == "superfan") {
    detail = t.translate("event.superFanEvent");
  } else {
    // A kind without a branch above is shown untranslated, and an entry without a kind shows its
    // source.
    detail = kind.empty() ? text(entry, "source") : kind;
  }
  // The full name is preferred to the code. If both are empty nothing is added, so no label is
  // left without a value.
  std::string country = text(entry, "countryName");
  if (country.empty()) country = text(entry, "countryCode");
  if (!country.empty()) detail += " - " + t.translate("archive.country") + ": " + country;
  return detail;
}

Json sessionHistoryView(const Json& sessions, const i18n::Translator& t, common::EpochMs now) {
  // Takes the first six sessions in the order given, without sorting them. Input that is not an
  // array leaves the entries empty, and the result still has its title and the texts for an empty
  // list.
  Json entries = Json::array();
  if (sessions.is_array()) {
    for (const Json& session : sessions) {
      if (entries.size() >= kHistoryRows) break;
      std::string status = text(session, "status");
      std::string line =
          t.translate("sync.started",
                      {{"time", i18n::formatDateTime(i18n::TimeValue::fromJson(field(session, "startedAt")))}});
      // The end time in this line depends on the status, while the duration below depends on the
      // time fields through sessionEnd(). A session can thus have a duration up to its last event
      // without an end in its line.
      if (status == "ended") {
        line +=
            " - " +
            t.translate("sync.ended",
                        {{"time", i18n::formatDateTime(i18n::TimeValue::fromJson(field(session, "endedAt")))}});
      }
      if (common::isSet(field(session, "lastEventAt"))) {
        line += " - " +
                t.translate(
                    "sync.lastEvent",
                    {{"time", i18n::formatClock(i18n::TimeValue::fromJson(field(session, "lastEventAt")))}});
      }
      Json entry = Json::object();
      entry["id"] = text(session, "id");
      entry["started"] = i18n::formatDateTime(i18n::TimeValue::fromJson(field(session, "startedAt")));
      entry["status"] = status;
      entry["statusLabel"] = liveSessionStatusLabel(t, status);
      entry["duration"] = sessionDuration(session, t, now) + " " + t.translate("sync.total");
      entry["counts"] =
          Json::array({grouped(number(session, "events")) + " " + t.translate("sync.events"),
                       grouped(number(session, "actions")) + " " + t.translate("sync.actions"),
                       grouped(number(session, "errors")) + " " + t.translate("sync.errors")});
      // The flag and its label both come from uploaded(), so they cannot disagree within one
      // entry.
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

Json liveDetailsView(const Json& session, const i18n::Translator& t, common::EpochMs now,
                     bool offerExport) {
  // Builds the panel for one session: times and totals from the session's own fields, supporters
  // and gifts from a summary of its activity, and then the activity rows themselves.
  std::string id = text(session, "id");
  bool synced = uploaded(session);
  Json out = Json::object();
  out["id"] = id;
  out["title"] = t.translate("archive.details");
  out["badge"] = countText(t, "archive.eventsBadge", number(session, "events"));
  // The member is always present and is null when no export is offered, so a reader of the view
  // can test its value instead of its existence.
  out["export"] = offerExport ? actionJson("exportLive", t.translate("archive.export"), "download",
                                           true, intentJson("archive.export", {{"id", id}}))
                              : Json(nullptr);
  out["synced"] = synced;
  out["syncLabel"] = t.translate(synced ? "archive.synced" : "archive.pending");

  // Here a set `endedAt` decides, not the status. Without it the end is shown as still open,
  // although the duration may stop at the last event.
  bool ended = common::isSet(field(session, "endedAt"));
  bool hasEvent = common::isSet(field(session, "lastEventAt"));
  out["times"] = Json::array(
      {labelledJson("started", t.translate("archive.started"),
                    i18n::formatDateTime(i18n::TimeValue::fromJson(field(session, "startedAt")))),
       labelledJson("ended", t.translate("archive.endedAt"),
                    ended ? i18n::formatDateTime(i18n::TimeValue::fromJson(field(session, "endedAt")))
                          : t.translate("archive.stillOpen")),
       labelledJson("duration", t.translate("archive.duration"), sessionDuration(session, t, now)),
       labelledJson("latestEvent", t.translate("archive.latestEvent"),
                    hasEvent ? i18n::formatClock(i18n::TimeValue::fromJson(field(session, "lastEventAt")))
                             : t.translate("archive.none"))});
  // The last entry reads back out["syncLabel"], which therefore has to be set before this point.
  out["totals"] = Json::array(
      {labelledJson("events", t.translate("archive.events"), grouped(number(session, "events"))),
       labelledJson("actions", t.translate("archive.actions"), grouped(number(session, "actions"))),
       labelledJson("errors", t.translate("archive.errors"), grouped(number(session, "errors"))),
       labelledJson("syncState", t.translate("archive.syncState"), out["syncLabel"])});

  const Json* activity = field(session, "activity");
  Json list = activity && activity->is_array() ? *activity : Json::array();
  // The summary is made from the complete activity list, before any row limit. With 100 entries
  // the supporters and gifts reflect all 100, although only 40 rows are drawn below.
  Json summary = records::summarizeLiveActivity(list);

  Json supporters = Json::array();
  for (const Json& supporter : summary["supporters"]) {
    if (supporters.size() >= kDetailRows) break;
    std::string points = countText(t, "archive.points", number(supporter, "points"));
    // Coins are added to the points only when there are some, so a supporter without gifts does
    // not show a zero.
    if (number(supporter, "giftCoins") > 0) {
      points += " - " + countText(t, "archive.giftCoins", number(supporter, "giftCoins"));
    }
    std::string side = text(supporter, "country");
    // Without a country the side column shows the number of comments instead of staying blank.
    if (side.empty()) {
      side = grouped(number(supporter, "comments")) + " " + t.translate("archive.comments");
    }
    std::string name = text(supporter, "displayName");
    if (name.empty()) name = text(supporter, "username");
    // The place is the size before this entry is added plus one, so the first supporter gets "1".
    // It follows the order of the summary, and this loop must not skip entries if the places are
    // to match that order.
    supporters.push_back(Json{{"place", std::to_string(supporters.size() + 1)},
                              {"name", std::move(name)},
                              {"points", std::move(points)},
                              {"side", std::move(side)}});
  }
  out["supporters"] = Json{{"title", t.translate("archive.topSupporters")},
                           {"entries", std::move(supporters)},
                           {"empty", t.translate("archive.noSupporters")}};

  Json gifts = Json::array();
  for (const Json& gift : summary["gifts"]) {
    if (gifts.size() >= kDetailRows) break;
    gifts.push_back(
        Json{{"count", grouped(number(gift, "count"))},
             {"name", text(gift, "name")},
             {"coins", countText(t, "archive.giftCoins", number(gift, "totalCoins"))},
             {"senders", countText(t, "archive.giftSenders", number(gift, "senders"))}});
  }
  out["gifts"] = Json{{"title", t.translate("archive.giftDetails")},
                      {"entries", std::move(gifts)},
                      {"empty", t.translate("archive.noGifts")}};

  Json rows = Json::array();
  for (const Json& entry : list) {
    if (rows.size() >= kActivityRows) break;
    std::string kind = text(entry, "kind");
    std::string name = text(entry, "displayName");
    if (name.empty()) name = text(entry, "username");
    // The row's position is added to the id, so ids stay distinct even when entries share one or
    // have none: the third row of entry "e7" becomes "e7-2".
    rows.push_back(
        Json{{"id", text(entry, "id") + "-" + std::to_string(rows.size())},
             {"kind", kind},
             {"kindLabel", eventKindLabel(t, kind.empty() ? text(entry, "source") : kind)},
             {"name", std::move(name)},
             {"detail", activityDetailText(entry, t)},
             {"actions", countText(t, "archive.matchedActions", number(entry, "actions"))},
             {"time", i18n::formatClock(i18n::TimeValue::fromJson(field(entry, "at")))}});
  }
  out["activity"] = Json{{"title", t.translate("archive.allActivity")},
                         {"entries", std::move(rows)},
                         {"empty", t.translate("archive.noActivity")}};
  return out;
}

Json archiveBrowserView(const Json& sessions, std::string_view selectedId, const i18n::Translator& t,
                        common::EpochMs now) {
  // Something other than an array counts as no sessions. `shown` is then 0, and neither the loops
  // nor the details index into it.
  std::size_t total = sessions.is_array() ? sessions.size() : 0;
  std::size_t shown = std::min(total, kArchiveRows);
  // A pick that is no longer among the listed sessions falls back to the first.
  std::size_t selected = 0;
  // Only the drawn sessions are searched, so the highlighted entry and the details below it refer
  // to the same visible session. An empty pick leaves the index at 0.
  for (std::size_t i = 0; i < shown; ++i) {
    if (!selectedId.empty() && text(sessions[i], "id") == selectedId) selected = i;
  }
  Json entries = Json::array();
  for (std::size_t i = 0; i < shown; ++i) {
    const Json& session = sessions[i];
    bool open = text(session, "status") == "active";
    std::string id = text(session, "id");
    // Numbers run down from the total, not from the number drawn: of 20 sessions the first entry
    // is number 20 and the twelfth, the last one drawn, is number 9.
    entries.push_back(Json{
        {"id", id},
        {"number", t.translate("archive.liveNumber", {{"number", grouped(double(total - i))}})},
        {"started", i18n::formatDateTime(i18n::TimeValue::fromJson(field(session, "startedAt")))},
        {"open", open},
        {"state", t.translate(open ? "archive.open" : "archive.ended")},
        {"figures", Json::array({labelledJson("events", t.translate("archive.events"),
                                              grouped(number(session, "events"))),
                                 labelledJson("actions", t.translate("archive.actions"),
                                              grouped(number(session, "actions"))),
                                 labelledJson("errors", t.translate("archive.errors"),
                                              grouped(number(session, "errors")))})},
        {"selected", i == selected},
        {"intent", intentJson("archive.select", {{"id", id}})}});
  }
  Json out = Json::object();
  out["title"] = t.translate("archive.title");
  out["help"] = t.translate("archive.help");
  out["savedLives"] = countText(t, "archive.savedLives", static_cast<double>(total));
  out["entries"] = std::move(entries);
  // Null when there is nothing to show, which also avoids reading sessions[0] from an empty list.
  out["details"] = shown == 0 ? Json(nullptr) : liveDetailsView(sessions[selected], t, now, true);
  out["emptyTitle"] = t.translate("archive.emptyTitle");
  out["emptyHelp"] = t.translate("archive.emptyHelp");
  return out;
}

// ---------------------------------------------------------------------------------------------
// The module

SyncModule::SyncModule(Application& app) : app_(app) {}

bool SyncModule::ownsPage(std::string_view pageId) const {
  return pageId == "sync" || pageId == "web-dashboard";
}

Json SyncModule::buildView(std::string_view pageId) {
  return pageId == "sync" ? syncView() : webDashboardView();
}

void SyncModule::stop() {
  // Both marks matter to the callbacks still waiting for an answer: resetting the token makes
  // their weak pointers expire, and they test that before they read `stopped_`.
  stopped_ = true;
  alive_.reset();
}

Json SyncModule::webDashboardView() {
  // The hub itself is the shell's; the archive browser is drawn into its place.
  Json out = buildPageView(app_.state(), app_.translator());
  // The pick is passed along as stored and checked against the current list at every build, so a
  // session that disappears needs no cleanup here.
  out["archive"] = archiveBrowserView(app_.state().liveSessions, selectedSession_,
                                      app_.translator(), app_.scheduler().nowMs());
  return out;
}

Json SyncModule::syncView() {
  const AppState& state = app_.state();
  const i18n::Translator& t = app_.translator();
  // The counts start at 0 and are read in turn. If reading the logs fails both stay 0; if only the
  // sessions fail, the log count is kept. Either way the page is still drawn, and the reason goes
  // to standard error.
  std::size_t pendingLogs = 0;
  std::size_t pendingSessions = 0;
  try {
    pendingLogs = app_.logs().pendingLogs().size();
    pendingSessions = app_.liveSessions().pendingLiveSessions().size();
  } catch (const std::exception& error) {
    note(std::string("pending records unreadable: ") + error.what());
  }
  Json out = Json::object();
  out["id"] = "sync";
  out["kind"] = "sync";
  out["title"] = t.translate("sync.title");
  out["figures"] =
      Json::array({labelledJson("localLogs", t.translate("sync.localLogs"),
                                i18n::formatCount(static_cast<double>(state.logs.size()))),
                   labelledJson("pendingLogs", t.translate("sync.pendingLogs"),
                                i18n::formatCount(static_cast<double>(pendingLogs))),
                   labelledJson("liveSessions", t.translate("sync.liveSessions"),
                                i18n::formatCount(static_cast<double>(state.liveSessions.size()))),
                   labelledJson("pendingSessions", t.translate("sync.pendingSessions"),
                                i18n::formatCount(static_cast<double>(pendingSessions)))});
  // An upload needs a signed-in session and no sync in progress. handleIntent() repeats this
  // condition, so a change here belongs there too.
  bool canUpload = state.session.has_value() && state.syncState != "syncing";
  out["actions"] =
      Json::array({actionJson("uploadPending", t.translate("sync.uploadPending"), "cloud",
                              canUpload, intentJson("sync.uploadPending")),
                   actionJson("copyDiagnostics", t.translate("sync.copyDiagnostics"),
                              "clipboard-check", true, intentJson("sync.copyDiagnostics")),
                   actionJson("saveDiagnostics", t.translate("sync.saveDiagnostics"), "download",
                              true, intentJson("sync.saveDiagnostics")),
                   actionJson("exportSettings", t.translate("sync.exportSettings"), "share-2", true,
                              intentJson("sync.exportSettings")),
                   actionJson("importSettings", t.translate("sync.importSettings"), "folder-open",
                              true, intentJson("sync.importSettings"))});
  out["backup"] =
      Json{{"title", t.translate("sync.backupTitle")}, {"help", t.translate("sync.backupHelp")}};
  out["diagnosticsHelp"] = t.translate("sync.diagnosticsHelp");
  out["history"] = sessionHistoryView(state.liveSessions, t, app_.scheduler().nowMs());
  Json logs = Json::array();
  if (state.logs.is_array()) {
    // Takes the first five records as the state lists them, reduced to the four members the page
    // shows.
    for (const Json& record : state.logs) {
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

// Returns false only for a name that matches no branch. A known intent that is ignored, for
// example because its id is not a string, still returns true.
bool SyncModule::handleIntent(server::ClientId client, std::string_view name, const Json& args) {
  if (name == "sync.uploadPending") {
    // A stale view may still offer the button: the same rule as its enabled flag.
    if (app_.state().session && app_.state().syncState != "syncing") app_.uploadNow();
  } else if (name == "sync.copyDiagnostics") {
    copyDiagnostics();
  } else if (name == "sync.saveDiagnostics") {
    saveDiagnostics();
  } else if (name == "sync.exportSettings") {
    exportSettings();
  } else if (name == "sync.importSettings") {
    importSettings(client);
  } else if (name == "archive.select" || name == "archive.export") {
    const Json* id = field(args, "id");
    if (!id || !id->is_string()) {
      note("ignored " + std::string(name) + ": id is not text");
      return true;
    }
    if (name == "archive.select") {
      // The id is stored without looking it up, since archiveBrowserView() handles one that is not
      // listed. Marking the application dirty is what gets the new selection drawn.
      selectedSession_ = id->get<std::string>();
      app_.markDirty();
    } else {
      // Searches the full session list, not just the twelve entries drawn, so a view that is
      // behind can still export a session that has moved further down.
      Json session = findSession(app_.state().liveSessions, id->get<std::string>());
      if (session.is_null()) {
        note("ignored archive.export: no such session");
      } else {
        exportLiveSession(session);
      }
    }
  } else {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Documents

std::string SyncModule::diagnosticsText() {
  const AppState& state = app_.state();
  records::DiagnosticsInputs in;
  in.version = KAVRO_APP_VERSION;
  in.deviceId = state.deviceId;
  in.baseUrl = state.baseUrl;
  in.status = state.status;
  in.lastSyncDocument = state.syncDocument ? *state.syncDocument : Json(nullptr);
  in.message = state.message;
  in.syncState = state.syncState;
  // Of the session only the user and the expiry time are copied into the inputs. A user that is
  // not an object is replaced by an empty one.
  if (state.session) {
    const Json* user = field(*state.session, "user");
    in.sessionUser = user && user->is_object() ? *user : Json::object();
    in.sessionExpiresAt = common::toNumber(field(*state.session, "expiresAt"), 0);
  }
  in.liveInput = state.liveInput.toJson();
  in.recentEvents = state.liveEvents;
  // The OBS page's own status and settings come first. Without that page the status is put
  // together from the application state, with an empty scene list, and scene and source are read
  // from the store.
  if (obs::ObsPage* obsPage = app_.obsPage()) {
    in.obsStatus = obsPage->status().toJson();
    in.obsScene = obsPage->settings().scene;
    in.obsSource = obsPage->settings().source;
  } else {
    in.obsStatus = Json{{"connected", state.obsConnected},
                        {"connecting", state.obsConnecting},
                        {"message", state.obsError},
                        {"scenes", Json::array()}};
    in.obsScene = app_.store().get(store::keys::kObsScene).value_or("");
    in.obsSource = app_.store().get(store::keys::kObsSource).value_or("KAVRO Desktop Overlay");
  }
  in.overlayUrl = app_.localOverlayUrl();
  engine::ActionEngine& engine = app_.engine();
  const engine::ActionJobPtr& active = engine.active();
  Json activeName = nullptr;
  // There may be no active job, and a job may have no rule, so both are tested before the name is
  // read. In either case the name stays null.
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
  const Json* rules = field(app_.rules().config(), "rules");
  // The bundle gets the number of rules, not the rules themselves; the voices below are treated
  // the same way.
  in.rules = rules && rules->is_array() ? rules->size() : 0;
  in.actionsEnabled = common::isSet(field(app_.rules().config(), "allEnabled"));
  in.localActionsPaused = app_.rules().paused();
  in.keyboardTestKey = keyboardTestKey_;
  in.ttsSettings = engine::ttsSettingsToJson(engine.ttsSettings());
  in.availableVoices = state.voices.is_array() ? state.voices.size() : 0;
  in.assets = assets::assetsToJson(assets::loadLocalAssets(app_.store()));
  // The release module is looked up by type and may be absent. The state's own release status and
  // message then take its place.
  if (auto* release = app_.module<ReleaseModule>()) {
    in.release = release->state().toJson();
  } else {
    in.release = Json{{"status", state.releaseStatus}, {"message", state.releaseMessage}};
  }
  // Logs and sessions are read from their stores at this moment, not taken from the lists the
  // state keeps for the pages.
  in.logs = app_.logs().readLogs();
  in.sessions = app_.liveSessions().listLiveSessions();
  return records::diagnosticsBundle(in, app_.scheduler().nowMs());
}

std::string SyncModule::settingsText() {
  // Gathers what restoreSettingsText() later puts back, so a setting added to the backup needs a
  // step in both methods. The live token is part of it.
  const AppState& state = app_.state();
  records::SettingsBackupInputs in;
  in.baseUrl = state.baseUrl;
  in.liveToken = state.liveToken;
  auto stored = [&](std::string_view key, std::string fallback) {
    return app_.store().get(key).value_or(std::move(fallback));
  };
  // With an OBS page the backup holds the settings that page is using. Otherwise each value comes
  // from the store, or from the default given here if it was never stored.
  if (obs::ObsPage* obsPage = app_.obsPage()) {
    in.obsUrl = obsPage->settings().url;
    in.obsScene = obsPage->settings().scene;
    in.obsSource = obsPage->settings().source;
  } else {
    in.obsUrl = stored(store::keys::kObsUrl, "ws://127.0.0.1:4455");
    in.obsScene = stored(store::keys::kObsScene, "");
    in.obsSource = stored(store::keys::kObsSource, "KAVRO Desktop Overlay");
  }
  in.tts = engine::ttsSettingsToJson(app_.engine().ttsSettings());
  in.localAssets = assets::assetsToJson(assets::loadLocalAssets(app_.store()));
  in.activeScreen = static_cast<double>(app_.rules().activeScreen());
  const engine::SimulatorForm& form = state.simulator;
  // The member names must match those restoreSettingsText() reads. Note that `coins` is written as
  // "giftCoins".
  in.simulator =
      Json{{"kind", form.kind},       {"username", form.username}, {"giftName", form.giftName},
           {"giftCoins", form.coins}, {"comment", form.comment},   {"country", form.country}};
  in.localActionsPaused = app_.rules().paused();
  in.keyboardTestKey = keyboardTestKey_;
  return records::settingsBackup(in, app_.scheduler().nowMs());
}

// ---------------------------------------------------------------------------------------------
// Flows

void SyncModule::report(std::string_view level, std::string_view area, std::string_view message,
                        std::optional<Json> meta) {
  // A log line that cannot be stored must not stop the flow that reports it, so the failure only
  // goes to standard error. The lists are refreshed in both cases; after a successful write this
  // brings the new line into the page's state.
  try {
    app_.logs().writeLog(level, area, message, std::move(meta));
  } catch (const std::exception& error) {
    note(std::string("log line not stored: ") + error.what());
  }
  app_.refreshRecordLists();
}

void SyncModule::copyDiagnostics() {
  // The text is complete before the log line is written, so a bundle does not contain the line
  // about its own copying.
  app_.copyText(diagnosticsText());
  report("info", "diagnostics", "Diagnostics bundle copied to clipboard.", std::nullopt);
  app_.setStatusMessage(app_.translator().translate("message.diagnosticsCopied"));
}

void SyncModule::saveDiagnostics() {
  runtime::NativeBridge* bridge = app_.bridge();
  // Without a bridge the bundle is copied instead. The status set afterwards follows the one from
  // copyDiagnostics(), so the last message says that saving to a file was not available.
  if (!bridge) {
    copyDiagnostics();
    app_.setStatusMessage(app_.translator().translate("message.diagnosticsFileUnavailable"));
    return;
  }
  std::string content = diagnosticsText();
  Json args = Json{{"fileName", records::diagnosticsFileName(app_.scheduler().nowMs())},
                   {"content", std::move(content)}};
  // The reply may come after the module has stopped or is gone. The callback holds the token
  // weakly and checks it first, because reading `stopped_` through `this` is only allowed while
  // the module exists.
  std::weak_ptr<int> alive = alive_;
  bridge->invoke(
      "save_diagnostics_bundle", std::move(args), [this, alive](runtime::NativeReply reply) {
        if (alive.expired() || stopped_) return;
        if (!reply.ok) {
          // The bridge refuses with plain texts: the fixed sentence, no log line.
          app_.setStatusMessage(app_.translator().translate("message.diagnosticsSaveFailed"));
          return;
        }
        // A successful reply without a path ends the flow with no log line and no message, as
        // nothing can be said about where the file is.
        if (!reply.value.is_string() || reply.value.get<std::string>().empty()) return;
        std::string path = reply.value.get<std::string>();
        report("info", "diagnostics", "Diagnostics bundle saved.", Json{{"path", path}});
        app_.setStatusMessage(
            app_.translator().translate("message.diagnosticsSaved", {{"path", path}}));
      });
}

void SyncModule::exportLiveSession(const Json& session) {
  const AppState& state = app_.state();
  // The id is copied out because the callback below needs it when the caller's session object no
  // longer exists. The callback must not capture `session` itself.
  std::string sessionId = text(session, "id");
  // Built before the bridge is looked up, since the clipboard and the file receive the same text.
  std::string content = records::liveSessionExport(session, KAVRO_APP_VERSION, state.deviceId,
                                                   state.baseUrl, app_.scheduler().nowMs());
  runtime::NativeBridge* bridge = app_.bridge();
  if (!bridge) {
    app_.copyText(std::move(content));
    report("info", "archive", "Live session export copied to clipboard.",
           Json{{"sessionId", sessionId}});
    app_.setStatusMessage(app_.translator().translate("message.liveSessionCopied"));
    return;
  }
  Json args =
      Json{{"fileName", records::liveSessionFileName(session)}, {"content", std::move(content)}};
  std::weak_ptr<int> alive = alive_;
  // The same bridge command serves diagnostics, session exports and settings. Only the file name
  // and the content tell them apart, so a change to its arguments affects all three callers.
  bridge->invoke(
      "save_diagnostics_bundle", std::move(args),
      [this, alive, sessionId](runtime::NativeReply reply) {
        if (alive.expired() || stopped_) return;
        if (!reply.ok) {
          // Unlike a failed diagnostics save, this failure is also logged, with the session id so
          // that the line can be matched to a session.
          report("error", "archive", "Live session could not be exported.",
                 Json{{"sessionId", sessionId}});
          app_.setStatusMessage(app_.translator().translate("message.liveSessionExportFailed"));
          return;
        }
        if (!reply.value.is_string() || reply.value.get<std::string>().empty()) return;
        report("info", "archive", "Live session exported.",
               Json{{"sessionId", sessionId}, {"path", reply.value}});
        app_.setStatusMessage(app_.translator().translate("message.liveSessionExported"));
      });
}

void SyncModule::exportSettings() {
  // Follows the same path as the session export: text first, then clipboard or bridge, with the
  // log line written only once the outcome is known.
  std::string content = settingsText();
  runtime::NativeBridge* bridge = app_.bridge();
  if (!bridge) {
    app_.copyText(std::move(content));
    report("info", "settings", "Desktop settings backup copied to clipboard.", std::nullopt);
    app_.setStatusMessage(app_.translator().translate("message.settingsCopied"));
    return;
  }
  Json args = Json{{"fileName", records::settingsFileName(app_.scheduler().nowMs())},
                   {"content", std::move(content)}};
  std::weak_ptr<int> alive = alive_;
  bridge->invoke(
      "save_diagnostics_bundle", std::move(args), [this, alive](runtime::NativeReply reply) {
        if (alive.expired() || stopped_) return;
        if (!reply.ok) {
          report("error", "settings", "Settings backup could not be exported.", std::nullopt);
          app_.setStatusMessage(app_.translator().translate("message.settingsExportFailed"));
          return;
        }
        if (!reply.value.is_string() || reply.value.get<std::string>().empty()) return;
        report("info", "settings", "Desktop settings backup exported.",
               Json{{"path", reply.value}});
        app_.setStatusMessage(app_.translator().translate("message.settingsExported"));
      });
}

void SyncModule::importSettings(server::ClientId client) {
  std::weak_ptr<int> alive = alive_;
  // With a bridge the host opens the file and its reply carries the file's text. Without one a
  // connected view is asked to choose the file. Both ways end in restoreSettingsText().
  if (runtime::NativeBridge* bridge = app_.bridge()) {
    bridge->invoke("open_settings_backup", Json::object(),
                   [this, alive](runtime::NativeReply reply) {
                     if (alive.expired() || stopped_) return;
                     // A refusal is a plain text, not an error: the fixed sentences.
                     if (!reply.ok) return importFailed("");
                     // A reply that is not a string is turned into an empty one, which
                     // restoreSettingsText() drops without a message.
                     restoreSettingsText(reply.value.is_string() ? reply.value.get<std::string>()
                                                                 : std::string());
                   });
    return;
  }
  // Client 0 stands for no particular view, so the primary one is asked instead. If that is 0 as
  // well, there is nobody to show a chooser to and the import ends with a note.
  if (client == 0) client = app_.primaryClient();
  if (client == 0) return note("no view to choose a settings file in");
  Json args = Json{{"accept", "application/json,.json"}, {"as", "text"}};
  app_.effects().request(client, "file.choose", std::move(args), kChooseFileTimeoutMs,
                         [this, alive](const EffectOutcome& outcome) {
                           if (alive.expired() || stopped_) return;
                           // A chooser that was closed, or a view that went away, ends the
                           // import silently.
                           if (outcome.timedOut) return;
                           // Comes after the timeout test, so an answer that merely ran out of
                           // time is not reported as an unreadable file.
                           if (!outcome.ok) {
                             return importFailed("Could not read selected settings file.");
                           }
                           // An answer that is no object ends quietly, while an object without a
                           // "text" string is reported as a file that could not be read.
                           if (!outcome.value.is_object()) return;
                           const Json* content = field(outcome.value, "text");
                           if (!content || !content->is_string()) {
                             return importFailed("Could not read selected settings file.");
                           }
                           restoreSettingsText(content->get<std::string>());
                         });
}

void SyncModule::importFailed(const std::string& message) {
  // An empty message selects the fixed sentences, English in the log and translated in the status.
  // A given message is used unchanged in both places.
  report("error", "settings", message.empty() ? "Settings backup could not be imported." : message,
         std::nullopt);
  app_.setStatusMessage(
      message.empty() ? app_.translator().translate("message.settingsImportFailed") : message);
}

void SyncModule::restoreSettingsText(const std::string& content) {
  // Nothing was read, so this is neither a failure nor an import: no setting changes and no
  // message appears.
  if (content.empty()) return;
  records::RestoredSettings restored;
  // Reading has its own try block so that a rejected document returns before the second block
  // starts to write. The text of the exception becomes the message the user sees.
  try {
    // Every member is read and checked before anything changes: a refused file restores nothing.
    restored = records::readSettingsBackup(content,
                                           app_.translator().translate("message.settingsInvalid"));
  } catch (const std::exception& error) {
    return importFailed(error.what());
  }
  try {
    store::KeyValueStore& store = app_.store();
    // The service origin and the OBS address are written only if the backup has them, so an older
    // value survives a backup without one. Scene and source are written in every case, even when
    // empty.
    if (restored.baseUrl) {
      service::saveServiceOrigin(store, *restored.baseUrl, service::ServiceSettings{});
    }
    app_.setLiveToken(restored.liveToken);
    if (restored.obsUrl) store.set(store::keys::kObsUrl, *restored.obsUrl);
    store.set(store::keys::kObsScene, restored.obsScene);
    store.set(store::keys::kObsSource, restored.obsSource);
    // Stored as their features store them; the features re-read them below.
    engine::storeTtsSettings(store, engine::normalizeTtsSettings(restored.tts));
    assets::storeLocalAssets(store, assets::importLocalAssets(restored.localAssets));
    app_.rules().setActiveScreen(common::numberJson(restored.activeScreen));
    engine::SimulatorForm form;
    form.kind = text(restored.simulator, "kind");
    form.username = text(restored.simulator, "username");
    form.giftName = text(restored.simulator, "giftName");
    // Taken as the JSON value it is, because text() would turn a number into an empty string.
    form.coins = restored.simulator["giftCoins"];
    form.comment = text(restored.simulator, "comment");
    form.country = text(restored.simulator, "country");
    app_.setSimulator(std::move(form));
    app_.setLocalActionsPaused(restored.localActionsPaused);
    // Kept in the module itself, where diagnosticsText() and settingsText() read it for the next
    // document.
    keyboardTestKey_ = restored.keyboardTestKey;
    // Has to follow the store writes above: called earlier, it would load the values that the
    // import is about to replace.
    app_.reloadStoredSettings();
  } catch (const std::exception& error) {
    return importFailed(error.what());
  }
  // Reached only when every step above succeeded, since both catch blocks return through
  // importFailed().
  report("info", "settings", "Desktop settings backup imported.", std::nullopt);
  app_.setStatusMessage(app_.translator().translate("message.settingsImported"));
}

}  // namespace kavro::shell::app
