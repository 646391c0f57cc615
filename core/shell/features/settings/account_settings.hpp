#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/i18n/localisation.hpp"

// The creator's account settings (`setup.account` of the sync document) as the settings page
// edits and saves them. Pure functions: checked without an application.
namespace kavro::shell::app::account_settings {

inline constexpr std::string_view kTextFields[] = {"displayName", "email", "tiktokHandle",
                                                   "timezone"};
inline constexpr std::string_view kPreferences[] = {"emailNotifications", "dashboardSounds",
                                                    "betaFeatures", "publicRankingPage"};
// Longer than any TikTok handle, short enough that a pasted page of text is refused.
inline constexpr std::size_t kMaxHandleLength = 64;

// The account record {displayName, email, tiktokHandle, timezone, preferences{…}} of a sync
// document: a field that is absent or of another type takes its starting value.
Json accountOf(const Json* syncDocument);

// Trimmed, every leading at sign removed, then one put back when anything is left.
std::string normaliseHandle(std::string_view handle);
// The synced handle as the capture username: without its leading at signs.
std::string bareHandle(std::string_view handle);

// The record as it is sent: the handle normalised. The English reason it cannot be sent
// otherwise (a field with control characters, a handle too long to be one).
struct Prepared {
  Json record;
  std::optional<std::string> problem;
};
Prepared prepareForSave(const Json& draft);

struct PageState {
  bool saving = false;
  bool busy = false;  // the shell's busy state: a save, a sign-in or a manual sync runs
  bool signedIn = false;
  std::string origin;
  std::string error;
  Json originChange;  // the question a restored backup's other server waits on, or null
};
Json settingsPage(const i18n::Translator& t, const Json& draft, const PageState& state);

}  // namespace kavro::shell::app::account_settings
