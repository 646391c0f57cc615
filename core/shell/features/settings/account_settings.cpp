/*
 * Turns the account part of a sync document into a complete record, prepares an edited record for
 * sending, and lays out the settings page from it. Data flows from accountOf, which fills every
 * field, into a draft held by the caller, and from there to settingsPage for display and
 * prepareForSave for sending. No state is kept between calls, so the caller owns the draft and
 * passes in the page state. The page relies on the complete shape that accountOf produces, since
 * it indexes the draft's fields directly.
 */
#include "core/shell/features/settings/account_settings.hpp"

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/shell/app/pages.hpp"
#include "core/shell/app/view_kit.hpp"

namespace kavro::shell::app::account_settings {
namespace {

constexpr std::string_view kDefaultTimezone = "America/Los_Angeles";

// Iterates as unsigned char on purpose: where char is signed, the bytes of UTF-8 letters such as
// "é" are negative and would compare below 0x20. Tabs and line breaks count as control characters.
bool hasControlCharacter(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The last return serves "publicRankingPage", the remaining entry of kPreferences. A preference
// added to that array would get the same label until it has its own line here.
std::string_view preferenceLabelKey(std::string_view preference) {
  if (preference == "emailNotifications") return "creatorSetup.emailNotifications";
  if (preference == "dashboardSounds") return "creatorSetup.dashboardSounds";
  if (preference == "betaFeatures") return "creatorSetup.betaFeatures";
  return "creatorSetup.publicRanking";
}

}  // namespace

// Accepts null for a missing document and then returns a record made of starting values. Only the
// names in kTextFields and kPreferences are copied, so other keys of the synced account are
// dropped and do not take part when two results are compared.
Json accountOf(const Json* syncDocument) {
  const Json* setup = syncDocument ? common::field(*syncDocument, "setup") : nullptr;
  const Json* given = setup ? common::field(*setup, "account") : nullptr;
  // Static so that the reference below can bind to it and outlive the statement.
  static const Json kNone = Json::object();
  const Json& account = given && given->is_object() ? *given : kNone;
  Json out = Json::object();
  for (std::string_view name : kTextFields) {
    const Json* value = common::field(account, name);
    bool usable = value && value->is_string();
    // Only a missing or non-string value takes the default. A time zone stored as an empty string
    // stays empty.
    out[name] = usable ? value->get<std::string>()
                       : std::string(name == "timezone" ? kDefaultTimezone : "");
  }
  const Json* preferences = common::field(account, "preferences");
  Json prefs = Json::object();
  for (std::string_view name : kPreferences) {
    const Json* value = preferences ? common::field(*preferences, name) : nullptr;
    // Email notifications start switched on, the other preferences off. A value such as the string
    // "true" is not a boolean and also falls back.
    bool fallback = name == "emailNotifications";
    prefs[name] = value && value->is_boolean() ? value->get<bool>() : fallback;
  }
  out["preferences"] = std::move(prefs);
  return out;
}

// For example "  @@ana " is trimmed, loses both at signs and becomes "@ana". Input of only spaces
// or at signs gives an empty string, not a lone "@".
std::string normaliseHandle(std::string_view handle) {
  std::string bare = bareHandle(common::trim(handle));
  return bare.empty() ? bare : "@" + bare;
}

// Trimming comes first, because spaces in front would otherwise hide the at signs from the search.
// At signs further inside the text are kept.
std::string bareHandle(std::string_view handle) {
  std::string text = common::trim(handle);
  std::size_t at = text.find_first_not_of('@');
  return at == std::string::npos ? std::string() : text.substr(at);
}

// Works on a copy, so the caller's draft keeps the handle as typed. The record is filled even when
// a problem is reported; callers must test problem before sending it.
Prepared prepareForSave(const Json& draft) {
  Prepared out{draft, std::nullopt};
  std::string handle = normaliseHandle(common::textField(draft, "tiktokHandle"));
  out.record["tiktokHandle"] = handle;
  // Checks the copy after the handle was normalised, so whitespace trimmed from around the handle
  // cannot cause a refusal. The first offending field ends the check and is the only one named.
  for (std::string_view name : kTextFields) {
    if (hasControlCharacter(common::textField(out.record, name))) {
      out.problem = "The " + std::string(name) + " field holds control characters.";
      return out;
    }
  }
  // The length includes the at sign and is counted in UTF-16 units: "@" with 63 ASCII letters is
  // 64 and passes, one more letter is 65 and is refused. A character outside the basic plane
  // counts twice.
  if (common::utf16Length(handle) > kMaxHandleLength) {
    out.problem =
        "The TikTok handle is longer than " + std::to_string(kMaxHandleLength) + " characters.";
  }
  return out;
}

// The draft must hold each text field and the preferences object, as a record from accountOf does,
// because a const JSON value cannot add a missing key when it is indexed.
Json settingsPage(const i18n::Translator& t, const Json& draft, const PageState& state) {
  // Only a running save locks the fields and toggles; other busy states disable just the save
  // button.
  const bool editable = !state.saving;
  auto field = [&](std::string_view id, std::string_view type, std::string_view labelKey) {
    Json out = formField(id, type, t.translate(labelKey), draft[std::string(id)], editable,
                         "settings.set");
    if (id == "tiktokHandle") out["placeholder"] = "@username";
    return out;
  };
  Json account = {
      {"title", t.translate("settingsDesktop.account")},
      {"fields", Json::array({field("displayName", "text", "creatorSetup.displayName"),
                              field("email", "email", "creatorSetup.email"),
                              field("tiktokHandle", "text", "creatorSetup.tiktokHandle"),
                              field("timezone", "text", "creatorSetup.timezone")})}};
  Json toggles = Json::array();
  for (std::string_view name : kPreferences) {
    bool on = common::fieldSet(draft["preferences"], name);
    // The intent carries the preference's name but no new value; the handler flips what the draft
    // holds at that time.
    toggles.push_back(Json{{"id", name},
                           {"label", t.translate(preferenceLabelKey(name))},
                           {"value", on},
                           {"state", t.translate(on ? "creatorSetup.on" : "creatorSetup.off")},
                           {"enabled", editable},
                           {"intent", intentJson("settings.toggle", Json{{"preference", name}})}});
  }
  std::string webUrl = serviceUrl(state.origin, "/dashboard/settings");
  Json exportAction = actionJson("export", t.translate("settingsDesktop.export"), "download", true,
                                 intentJson("sync.exportSettings"));
  // The label changes only for this page's own save, while the button is also disabled during a
  // sign-in or a manual sync.
  Json save = actionJson(
      "save", t.translate(state.saving ? "settingsDesktop.saving" : "settingsDesktop.save"),
      "cloud", !state.saving && !state.busy, intentJson("settings.save"));
  Json openAccount = actionJson("account", t.translate("settingsDesktop.openAccount"), "globe",
                                true, openExternalIntent(webUrl));
  // The same address is given both as an intent and as a link target.
  openAccount["href"] = webUrl;
  Json localTools = actionJson("localTools", t.translate("settingsDesktop.localTools"),
                               "folder-open", true, intentJson("sync.exportSettings"));
  Json openWeb = actionJson("web", t.translate("settingsDesktop.open"), "globe", true,
                            openExternalIntent(webUrl));
  openWeb["href"] = webUrl;

  // The actions built above are moved into the result, so they must not be used after this point.
  // An empty error becomes null.
  return Json{
      {"id", "settings"},
      {"kind", "settings"},
      {"title", t.translate("settingsDesktop.title")},
      {"head", Json{{"title", t.translate("dashboard.settings")},
                    {"subtitle", t.translate("settingsDesktop.subtitle")},
                    {"actions", Json::array({std::move(openWeb)})}}},
      {"account", std::move(account)},
      {"preferences", Json{{"title", t.translate("settingsDesktop.preferences")},
                           {"toggles", std::move(toggles)}}},
      {"server", Json{{"title", t.translate("settingsDesktop.server")},
                      {"origin", state.origin},
                      {"help", t.translate("settingsDesktop.runtime")},
                      {"change", state.originChange}}},
      {"backup",
       Json{{"title", t.translate("settingsDesktop.desktopBackup")},
            {"help", t.translate("sync.backupHelp")},
            {"actions",
             Json::array({std::move(exportAction),
                          actionJson("import", t.translate("settingsDesktop.import"), "upload",
                                     true, intentJson("sync.importSettings"))})}}},
      {"quickActions", Json{{"title", t.translate("settingsDesktop.quickActions")},
                            {"actions", Json::array({std::move(save), std::move(openAccount),
                                                     std::move(localTools)})}}},
      {"saving", state.saving},
      {"error", state.error.empty() ? Json(nullptr) : Json(state.error)}};
}

}  // namespace kavro::shell::app::account_settings
