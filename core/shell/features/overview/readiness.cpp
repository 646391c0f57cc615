/*
 * Turns the sync document, the session and local state into what the readiness pages show: a live
 * summary, a setup checklist, the key of the next step, and JSON models for three pages. Data
 * flows one way, from the inputs through small lookup helpers into new values; no mutable state is
 * kept between calls, so the functions can be called in any order. The sync document may be null
 * throughout. Lookups pass a null section along, and the page builders then put session data,
 * default lists or "not set" texts in its place.
 */
#include "core/shell/features/overview/readiness.hpp"

#include <cmath>
#include <utility>

#include "core/common/value.hpp"
#include "core/i18n/formats.hpp"
#include "core/i18n/labels.hpp"
#include "core/shell/app/pages.hpp"
#include "core/shell/app/view_kit.hpp"

namespace kavro::shell::app {
namespace {

// A synced list may be huge; a page shows only so many of its entries.
constexpr std::size_t kMaxChips = 64;

// Null in gives null out, so lookups can be chained without checks between them: with no document,
// "setup" is null and so is "account" under it. A member of another type, such as a list where an
// object belongs, counts as missing, so a non-null result can be used as an object.
const Json* objectAt(const Json* value, std::string_view key) {
  const Json* member = value ? common::field(*value, key) : nullptr;
  return member && member->is_object() ? member : nullptr;
}

// A count as the summary gives it: absent, mistyped or negative is 0.
double countOf(const Json* object, std::string_view key) {
  // The type is tested before `get`, which throws on a value that is no number.
  const Json* value = object ? common::field(*object, key) : nullptr;
  if (!value || !value->is_number()) return 0;
  double number = value->get<double>();
  // Infinity and NaN become 0 as well. Fractions pass unrounded: 2.5 stays 2.5, while -3 gives 0.
  return std::isfinite(number) && number > 0 ? number : 0;
}

// A null section reads as false, so flags of a section that was not synced show as off.
bool flagOf(const Json* object, std::string_view key) {
  return object && common::isSet(common::field(*object, key));
}

// Plain digits without grouping, whatever the language: 1200 gives "1200".
std::string countText(std::size_t count) {
  return std::to_string(count);
}

// `id` and `target` are stored as views, not copied, so their text must outlive the checklist; the
// string literals passed by setupChecklist do. `labelKey` is needed only during the call.
ChecklistItem item(std::string_view id, const i18n::Translator& t, std::string_view labelKey,
                   std::string detail, bool done, std::string_view target) {
  return ChecklistItem{id, t.translate(labelKey), std::move(detail), done, target};
}

std::string orNotSet(std::string text, const i18n::Translator& t) {
  return text.empty() ? t.translate("overview.notSet") : text;
}

Json externalLink(std::string_view id, std::string label, std::string_view origin,
                  std::string_view path) {
  // The same address goes into the intent and into `href`, so both ways of following the link lead
  // to one place.
  std::string url = serviceUrl(origin, path);
  Json link = actionJson(id, std::move(label), "external-link", true, openExternalIntent(url));
  link["href"] = url;
  return link;
}

}  // namespace

// The name falls back in steps: the synced summary, then the session's creator name, then the
// translated default. Without a summary the counts come out as 0 and the live flag as false, but
// the name can still come from the session.
LiveSummary liveSummary(const Json* syncDocument, const Json& session,
                        const i18n::Translator& translator) {
  const Json* summary = objectAt(syncDocument, "summary");
  LiveSummary out;
  out.displayName = textOf(summary ? common::field(*summary, "displayName") : nullptr);
  if (out.displayName.empty())
    out.displayName = textOf(jsonPath(&session, {"user", "creatorName"}));
  if (out.displayName.empty()) out.displayName = translator.translate("brand.defaultCreator");
  out.isLive = flagOf(summary, "isLive");
  out.viewers = countOf(summary, "viewers");
  out.totalGifts = countOf(summary, "totalGifts");
  out.totalLikes = countOf(summary, "totalLikes");
  out.newFollowers = countOf(summary, "newFollowers");
  out.activeOverlays = countOf(summary, "activeOverlays");
  return out;
}

// The order here is the order of the array. Its size is fixed by kChecklistSize: a tenth item
// would not compile, but removing one without lowering the constant would leave a blank, undone
// item at the end that still counts in the total.
Checklist setupChecklist(const ReadinessInputs& in, const i18n::Translator& t) {
  // Just this exact state counts as online. The sync item's text follows it alone, while its tick
  // also needs a sync document to exist.
  bool online = in.syncState == "online";
  std::string email = in.signedIn && !in.sessionEmail.empty() ? in.sessionEmail
                                                              : t.translate("setup.accountMissing");
  return Checklist{
      item("account", t, "setup.account", std::move(email), in.signedIn, "account"),
      item("sync", t, "setup.sync", t.translate(online ? "setup.syncReady" : "setup.syncMissing"),
           in.synced && online, "core"),
      item("rules", t, "setup.rules",
           in.ruleCount > 0 ? t.translate("setup.rulesReady", {{"count", countText(in.ruleCount)}})
                            : t.translate("setup.rulesMissing"),
           in.ruleCount > 0, "local-engine"),
      // The detail follows the switch; the item waits for a connection too.
      item("live", t, "setup.live",
           t.translate(in.liveRunning ? "setup.liveReady" : "setup.liveMissing"),
           in.liveRunning && in.liveConnection != "offline", "live-input"),
      item("obs", t, "setup.obs",
           t.translate(in.obsConnected ? "setup.obsReady" : "setup.obsMissing"), in.obsConnected,
           "obs"),
      item("assets", t, "setup.assets",
           in.assetCount > 0
               ? t.translate("setup.assetsReady", {{"count", countText(in.assetCount)}})
               : t.translate("setup.assetsMissing"),
           in.assetCount > 0, "assets"),
      item("tts", t, "setup.tts",
           t.translate(in.ttsEnabled ? "setup.ttsReady" : "setup.ttsMissing"), in.ttsEnabled,
           "tts"),
      item("logs", t, "setup.logs",
           in.logCount > 0 ? t.translate("setup.logsReady", {{"count", countText(in.logCount)}})
                           : t.translate("setup.logsMissing"),
           in.logCount > 0, "sync"),
      item("release", t, "setup.release",
           t.translate(in.releaseStatus == "current" ? "setup.releaseReady"
                                                     : "setup.releaseMissing"),
           in.releaseStatus == "current", "release"),
  };
}

std::size_t doneCount(const Checklist& items) {
  std::size_t done = 0;
  for (const ChecklistItem& entry : items) done += entry.done ? 1 : 0;
  return done;
}

std::string displayedRuntimeStatus(const Json* syncDocument, std::string_view localStatus) {
  // A status that is present but empty counts as absent. The raw status is returned, not a label,
  // because nextStepKey compares it with "running"; translating it here would break that test.
  std::string status = textOf(jsonPath(syncDocument, {"runtime", "status"}));
  return status.empty() ? std::string(localStatus) : status;
}

std::string_view nextStepKey(bool signedIn, const Json* syncDocument, bool liveRunning,
                             std::string_view localStatus) {
  // The first unmet step wins, so the order matters: someone signed out is told to sign in even if
  // the live is already running. The last test prefers the service's status: with "running"
  // locally but "paused" in the document, the answer is still "message.nextRunning". The returned
  // views point at literals and stay valid.
  if (!signedIn) return "message.nextSignIn";
  if (!syncDocument) return "message.nextSync";
  if (!liveRunning) return "message.nextLive";
  if (displayedRuntimeStatus(syncDocument, localStatus) != "running") return "message.nextRunning";
  return "message.nextReady";
}

// ---------------------------------------------------------------------------------------------
// Creator setup

int setupProgress(int readyChecks) {
  // The 5 must match the number of entries in kChecks in creatorSetupPage. Three ready checks give
  // 60. The result is not clamped, so a sixth check without a new divisor could give 120.
  return static_cast<int>(std::lround(100.0 * readyChecks / 5.0));
}

Json creatorSetupPage(const Json* syncDocument, const Json& session, std::string_view origin,
                      const i18n::Translator& t) {
  // The sections below are looked up separately, and each may be missing without the others. A
  // missing `account` changes the profile, a missing `readiness` the checks, and a missing
  // `onboarding` the tools and times.
  const Json* setup = objectAt(syncDocument, "setup");
  const Json* account = objectAt(setup, "account");
  const Json* onboarding = objectAt(setup, "onboarding");
  const Json* readiness = objectAt(setup, "readiness");
  std::string sessionName = textOf(jsonPath(&session, {"user", "creatorName"}));
  std::string sessionEmail = textOf(jsonPath(&session, {"user", "email"}));

  // Profile: the synced account, else what the session knows.
  std::string displayName;
  std::string email;
  std::string handle;
  std::string timezone;
  // The choice is made once for the whole profile, not per field: an account with an empty email
  // shows "not set" even if the session knows one. In the session branch the handle and time zone
  // stay empty and show as "not set".
  if (account) {
    displayName = textOf(common::field(*account, "displayName"));
    email = textOf(common::field(*account, "email"));
    handle = textOf(common::field(*account, "tiktokHandle"));
    timezone = textOf(common::field(*account, "timezone"));
  } else {
    displayName = sessionName.empty() ? t.translate("brand.defaultCreator") : sessionName;
    email = sessionEmail;
  }
  // Preferences sit inside the account, so without an account every preference shows as off.
  const Json* preferences = objectAt(account, "preferences");

  struct Check {
    std::string_view id;
    std::string_view field;
  };
  // `id` names the check on the page and ends its translation key; `field` is the flag's name in
  // the synced `readiness` object. A new entry needs a "creatorSetup.check." text and a new
  // divisor in setupProgress.
  constexpr Check kChecks[] = {{"profile", "displayName"},
                               {"email", "email"},
                               {"tiktok", "tiktokHandle"},
                               {"widgets", "widgets"},
                               {"completed", "completed"}};
  Json checks = Json::array();
  int ready = 0;
  for (const Check& check : kChecks) {
    bool done = false;
    // Synced readiness decides all five checks when it exists. Otherwise the session stands in: a
    // name and an email tick two, "widgets" counts as done, and "tiktok" and "completed" do not.
    // That makes 3 of 5, or 60 percent; with an empty session just "widgets" remains, or 20
    // percent.
    if (readiness) {
      done = flagOf(readiness, check.field);
    } else if (check.id == "profile") {
      done = !sessionName.empty();
    } else if (check.id == "email") {
      done = !sessionEmail.empty();
    } else {
      done = check.id == "widgets";
    }
    ready += done ? 1 : 0;
    Json entry = Json::object();
    entry["id"] = check.id;
    entry["label"] = t.translate(std::string("creatorSetup.check.") + std::string(check.id));
    entry["ready"] = done;
    checks.push_back(std::move(entry));
  }
  int percent = setupProgress(ready);

  Json progress = Json::object();
  progress["percent"] = percent;
  progress["text"] =
      t.translate("creatorSetup.progress", {{"count", i18n::formatPercent(t, percent)}});
  // This depends on the `setup` section, not on the document: a document without that section
  // still reads as waiting.
  progress["subtitle"] = t.translate(setup ? "creatorSetup.subtitle" : "creatorSetup.waiting");

  Json links = Json::array();
  links.push_back(externalLink("openOnboarding", t.translate("creatorSetup.openOnboarding"), origin,
                               "/dashboard/onboarding"));
  links.push_back(externalLink("openSettings", t.translate("creatorSetup.openSettings"), origin,
                               "/dashboard/settings"));

  Json profile = Json::object();
  profile["title"] = t.translate("creatorSetup.profile");
  profile["fields"] = Json::array(
      {labelledJson("displayName", t.translate("creatorSetup.displayName"),
                    orNotSet(displayName, t)),
       labelledJson("email", t.translate("creatorSetup.email"), orNotSet(email, t)),
       labelledJson("tiktokHandle", t.translate("creatorSetup.tiktokHandle"), orNotSet(handle, t)),
       labelledJson("timezone", t.translate("creatorSetup.timezone"), orNotSet(timezone, t))});

  // Taken from `onboarding`, while the "completed" check above reads `readiness`, so the two can
  // differ when one section is absent.
  bool completed = flagOf(onboarding, "completed");
  std::string notSet = t.translate("overview.notSet");
  // Passes null on when there is no onboarding section; `notSet` is the text handed over for a
  // time that can't be shown.
  auto timeField = [&](std::string_view key) {
    return i18n::formatDateTime(
        t, i18n::TimeValue::fromJson(onboarding ? common::field(*onboarding, key) : nullptr),
        notSet);
  };
  Json onboardingCard = Json::object();
  onboardingCard["completed"] = completed;
  onboardingCard["state"] =
      t.translate(completed ? "creatorSetup.completed" : "creatorSetup.notCompleted");
  onboardingCard["checks"] = checks;
  onboardingCard["fields"] = Json::array(
      {labelledJson("completedAt", t.translate("creatorSetup.completedAt"),
                    timeField("completedAt")),
       labelledJson("firstRun", t.translate("creatorSetup.firstRun"), timeField("firstRunAt"))});

  Json tools = Json::array();
  static const Json kDefaultTools = Json::array({"alerts", "rankings", "actions"});
  // The default tools stand in only when the whole onboarding section is missing. If it exists,
  // its own selection is used, so a creator who chose nothing is not shown the defaults.
  const Json& selected = onboarding ? listField(onboarding, "selectedWidgets") : kDefaultTools;
  for (const Json& key : selected) {
    // The limit counts tools added, not entries read, so skipped entries don't use it up.
    if (tools.size() >= kMaxChips) break;
    // The type test has to come first, since `get_ref` throws on a value that is not a string.
    if (key.is_string() && !key.get_ref<const std::string&>().empty())
      tools.push_back(i18n::sectionLabel(t, key.get_ref<const std::string&>()));
  }
  Json toolsCard = Json::object();
  toolsCard["title"] = t.translate("creatorSetup.selectedTools");
  toolsCard["items"] = std::move(tools);
  toolsCard["empty"] = t.translate("creatorSetup.noTools");

  struct Preference {
    std::string_view id;
    std::string_view labelKey;
  };
  // `id` serves both as the field name in the synced preferences and as the entry's id on the
  // page, so renaming it would break the lookup.
  constexpr Preference kPreferences[] = {{"emailNotifications", "creatorSetup.emailNotifications"},
                                         {"dashboardSounds", "creatorSetup.dashboardSounds"},
                                         {"betaFeatures", "creatorSetup.betaFeatures"},
                                         {"publicRankingPage", "creatorSetup.publicRanking"}};
  Json preferenceItems = Json::array();
  for (const Preference& preference : kPreferences) {
    bool on = flagOf(preferences, preference.id);
    Json entry = Json::object();
    entry["id"] = preference.id;
    entry["on"] = on;
    entry["text"] = t.translate(preference.labelKey) + ": " +
                    t.translate(on ? "creatorSetup.on" : "creatorSetup.off");
    preferenceItems.push_back(std::move(entry));
  }
  Json preferencesCard = Json::object();
  preferencesCard["title"] = t.translate("creatorSetup.preferences");
  preferencesCard["items"] = std::move(preferenceItems);

  Json out = Json::object();
  out["id"] = "creator-setup";
  out["kind"] = "creator-setup";
  out["title"] = t.translate("creatorSetup.title");
  out["progress"] = std::move(progress);
  out["links"] = std::move(links);
  out["profile"] = std::move(profile);
  out["onboarding"] = std::move(onboardingCard);
  out["tools"] = std::move(toolsCard);
  out["preferences"] = std::move(preferencesCard);
  return out;
}

// ---------------------------------------------------------------------------------------------
// TikTok readiness

std::string_view tiktokStateTone(std::string_view state) {
  // Matching is exact and case-sensitive. Both "anonymous" and "limited" give "limited"; an empty
  // or unknown state gives "missing", so a new state of the service shows that way until it is
  // added here.
  if (state == "ready") return "ready";
  if (state == "anonymous" || state == "limited") return "limited";
  return "missing";
}

Json tiktokReadinessPage(const Json* syncDocument, std::string_view origin,
                         const i18n::Translator& t) {
  // When null, the page is still built in full: the account reads as not connected, and the states
  // and features as missing.
  const Json* tiktok = objectAt(syncDocument, "tiktok");
  auto text = [&](std::string_view key) {
    return textOf(tiktok ? common::field(*tiktok, key) : nullptr);
  };

  std::string name = text("displayName");
  std::string openId = text("openId");
  Json account = Json::object();
  account["avatarUrl"] = text("avatarUrl");
  account["name"] = name.empty() ? t.translate("tiktok.notConnected") : name;
  account["detail"] = openId.empty() ? t.translate("tiktok.account") : openId;
  // The name alone decides this; an `openId` without a name is shown as the detail but doesn't
  // count as connected.
  account["connected"] = !name.empty();

  struct State {
    std::string_view id;
    std::string_view labelKey;
  };
  // The ids are also the names of the flags in the `tiktok` object. kFeatures below reuses the
  // struct, but its ids name text states inside `features`.
  constexpr State kStates[] = {{"configured", "tiktok.developerKeys"},
                               {"oauthConnected", "tiktok.oauth"},
                               {"liveSessionConnected", "tiktok.liveSession"}};
  Json states = Json::array();
  for (const State& state : kStates) {
    bool ready = flagOf(tiktok, state.id);
    Json entry = labelledJson(state.id, t.translate(state.labelKey),
                              t.translate(ready ? "tiktok.ready" : "tiktok.missing"));
    entry["ready"] = ready;
    states.push_back(std::move(entry));
  }
  // Scope is text rather than a flag, so it is handled outside the loop: any non-empty value
  // counts as ready and is shown as it came.
  std::string scope = text("scope");
  Json scopeEntry = labelledJson("scope", t.translate("tiktok.scope"), orNotSet(scope, t));
  scopeEntry["ready"] = !scope.empty();
  states.push_back(std::move(scopeEntry));

  constexpr State kFeatures[] = {{"profileLogin", "tiktok.loginKit"},
                                 {"liveRead", "tiktok.liveRead"},
                                 {"superFan", "tiktok.superFan"},
                                 {"botReply", "tiktok.botReply"}};
  const Json* features = objectAt(tiktok, "features");
  Json cards = Json::array();
  for (const State& feature : kFeatures) {
    // Without a `features` object the state is empty, which tiktokStateTone turns into "missing".
    // The card still appears, so the page has the same four cards in every case.
    std::string state = textOf(features ? common::field(*features, feature.id) : nullptr);
    Json card = Json::object();
    card["id"] = feature.id;
    card["label"] = t.translate(feature.labelKey);
    card["state"] = state;
    card["tone"] = tiktokStateTone(state);
    card["detail"] = i18n::tiktokStateLabel(t, state);
    cards.push_back(std::move(card));
  }

  Json out = Json::object();
  out["id"] = "tiktok-readiness";
  out["kind"] = "tiktok-readiness";
  out["title"] = t.translate("tiktok.title");
  out["account"] = std::move(account);
  out["subtitle"] = t.translate("tiktok.subtitle");
  out["openSettings"] =
      externalLink("openSettings", t.translate("tiktok.openSettings"), origin, "/dashboard/tiktok");
  out["states"] = std::move(states);
  out["features"] = std::move(cards);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Desktop core

std::string shortDeviceId(std::string_view deviceId) {
  // Removed once and only in this exact spelling; other ids are shortened from their first
  // character.
  if (deviceId.starts_with("win-")) deviceId.remove_prefix(4);
  // Eight characters, never half of one.
  std::size_t end = 0;
  int characters = 0;
  while (end < deviceId.size()) {
    auto byte = static_cast<unsigned char>(deviceId[end]);
    // In UTF-8, bytes of the form 10xxxxxx continue a character, so the counter rises only where a
    // new one starts. The loop stops at the first byte of the ninth: "win-3f2a9c1db7" loses its
    // prefix, "b" is the ninth, `end` is 8 and the result is "3f2a9c1d". Eight two-byte characters
    // would keep 16 bytes. A shorter id is returned whole.
    if ((byte & 0xC0) != 0x80 && ++characters > 8) break;
    ++end;
  }
  return std::string(deviceId.substr(0, end));
}

Json corePage(const Json* syncDocument, const CoreInputs& in, const i18n::Translator& t) {
  std::string phase = textOf(jsonPath(syncDocument, {"phase"}));
  // Unlike displayedRuntimeStatus, there is no fall back to the local status: this figure tells
  // what the service reports, so an absent status must read as not connected.
  std::string seen = textOf(jsonPath(syncDocument, {"runtime", "status"}));
  std::string waiting = t.translate("core.waiting");
  Json figures = Json::array(
      {labelledJson("phase", t.translate("core.phase"), phase.empty() ? "desktop-core" : phase),
       labelledJson(
           "lastSync", t.translate("core.lastSync"),
           i18n::formatClock(t, i18n::TimeValue::fromJson(jsonPath(syncDocument, {"serverTime"})),
                             waiting)),
       labelledJson(
           "serverSees", t.translate("core.serverSees"),
           seen.empty() ? t.translate("core.notConnected") : i18n::runtimeStatusLabel(t, seen)),
       labelledJson("cloudSync", t.translate("core.cloudSync"),
                    i18n::syncStateLabel(t, in.syncState)),
       labelledJson("device", t.translate("core.device"), shortDeviceId(in.deviceId))});

  // An empty list from the service means none; no list at all means the defaults.
  static const Json kDefaults =
      Json::array({"account_login", "desktop_sync", "runtime_heartbeat", "local_actions_shell"});
  const Json* listed = jsonPath(syncDocument, {"capabilities"});
  // A value that is not a list, such as null or text, also leads to the defaults; without a sync
  // document they are shown too.
  const Json& capabilities = listed && listed->is_array() ? *listed : kDefaults;
  Json chips = Json::array();
  for (const Json& capability : capabilities) {
    if (chips.size() >= kMaxChips) break;
    // Entries that aren't text are skipped before `get_ref` could throw, and they don't count
    // towards the limit.
    if (!capability.is_string()) continue;
    const std::string& id = capability.get_ref<const std::string&>();
    Json chip = Json::object();
    // The raw id goes along with the translated label, so a chip can be told apart whatever the
    // language.
    chip["id"] = id;
    chip["label"] = i18n::capabilityLabel(t, id);
    chips.push_back(std::move(chip));
  }

  Json out = Json::object();
  out["id"] = "core";
  out["kind"] = "core";
  out["title"] = t.translate("core.title");
  out["figures"] = std::move(figures);
  out["capabilities"] = std::move(chips);
  return out;
}

}  // namespace kavro::shell::app
