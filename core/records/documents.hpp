#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/time.hpp"

namespace kavro::records {

// Everything the diagnostics bundle reports, gathered by the application at the moment of the
// click. The bearer token and the OBS password have no place here.
struct DiagnosticsInputs {
  std::string version;
  std::string deviceId;
  std::string baseUrl;
  std::string status;     // the runtime status
  Json lastSyncDocument;  // null when none
  std::string message;    // the runtime status message
  std::string syncState;
  Json sessionUser;  // null when signed out, else {id, email, creatorName}
  double sessionExpiresAt = 0;
  Json liveInput;     // LiveInputStatus
  Json recentEvents;  // LiveFeedEntry list
  Json obsStatus;     // {connected, connecting, message, scenes}
  std::string obsScene;
  std::string obsSource;
  std::string overlayUrl;
  Json engineSnapshot;  // {completed, dropped, failed, queue, active, lastMessage, history}
  std::size_t rules = 0;
  bool actionsEnabled = true;
  bool localActionsPaused = false;
  std::string keyboardTestKey;
  // Overlay record to screen per view: {"overlay": {count, p50Ms, p95Ms, maxMs}, "window": …}
  Json overlayLatency = Json::object();
  Json ttsSettings;  // TtsSettings
  std::size_t availableVoices = 0;
  Json assets;   // LocalAsset list
  Json release;  // ReleaseState
  // The log list and the live session list, read in place (not copied): each may be several
  // megabytes. Null reads as empty; both must outlive the call.
  const Json* logs = nullptr;
  const Json* sessions = nullptr;
};

// The three documents as text: two-space indentation, no trailing line break. The diagnostics
// bundle is written straight into its text from the lists in memory. The widget token shows
// masked in the diagnostics bundle (`liveInput.token` and each session's `token`) and in the
// live-session export; the settings backup keeps it whole, since a restore needs it.
std::string diagnosticsBundle(const DiagnosticsInputs& in, common::EpochMs now);
std::string liveSessionExport(const Json& session, std::string_view version,
                              std::string_view deviceId, std::string_view baseUrl,
                              common::EpochMs now);

struct SettingsBackupInputs {
  std::string baseUrl;
  std::string liveToken;
  std::string obsUrl;
  std::string obsScene;
  std::string obsSource;
  Json tts;
  Json localAssets;
  double activeScreen = 1;
  Json simulator;  // {kind, username, giftName, giftCoins, comment, country}
  bool localActionsPaused = false;
  std::string keyboardTestKey;
};
std::string settingsBackup(const SettingsBackupInputs& in, common::EpochMs now);

// Suggested file names.
std::string diagnosticsFileName(common::EpochMs now);
std::string liveSessionFileName(const Json& session);
std::string settingsFileName(common::EpochMs now);

// What an imported backup restores, each member as the owning feature stores it. Members that
// keep the current value are absent (nullopt).
struct RestoredSettings {
  std::optional<std::string> baseUrl;
  std::string liveToken;
  std::optional<std::string> obsUrl;
  std::string obsScene;
  std::string obsSource;
  Json tts;          // the raw `tts` member (null when missing) for the speech normaliser
  Json localAssets;  // the raw `localAssets` member (null when missing) for the asset import
  double activeScreen = 1;
  Json simulator;
  bool localActionsPaused = false;
  std::string keyboardTestKey;
  // Members present with a type the backup never writes ("liveToken", "obs.scene", "safety"):
  // they keep the current value instead of being reset, and the result names them.
  std::vector<std::string> keptFields;

  // Whether the member at `path`, or an object it lies in, keeps its current value.
  [[nodiscard]] bool keeps(std::string_view path) const;
};

// A settings backup is a few kilobytes; anything far larger is refused before it is parsed, so a
// wrong file can never hold the core thread.
inline constexpr std::size_t kMaxSettingsBackupBytes = std::size_t{8} << 20;

// Reads a settings backup. Text over kMaxSettingsBackupBytes or not valid UTF-8 is refused with
// a fixed sentence before parsing. Throws std::runtime_error with the parser's message for text
// that is not JSON, with `invalidText` for a document that is not a settings backup, and with
// `badOriginText` for a service origin that is not an http(s) address (a shared file must not
// point the app at anything else), and with `notObjectText` (else `invalidText`) for a backup
// whose `settings` is not an object: restoring defaults from it would wipe the creator's setup.
RestoredSettings readSettingsBackup(std::string_view text, const std::string& invalidText,
                                    const std::string& badOriginText,
                                    const std::string& notObjectText = {});

}  // namespace kavro::records
