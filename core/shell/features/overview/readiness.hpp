#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/i18n/localisation.hpp"

// The figures that say whether this PC is ready for a live. Each is derived from the state on
// every view and stored nowhere, so none can go stale.
namespace kavro::shell::app {

// The creator's live as the service summarises it.
struct LiveSummary {
  std::string displayName;
  bool isLive = false;
  double viewers = 0;
  double totalGifts = 0;
  double totalLikes = 0;
  double newFollowers = 0;
  double activeOverlays = 0;
};

// `syncDocument` may be null; `session` is the session record (null when signed out). A missing
// or mistyped summary gives the defaults; counts are never negative.
LiveSummary liveSummary(const Json* syncDocument, const Json& session,
                        const i18n::Translator& translator);

// What the setup checklist looks at.
struct ReadinessInputs {
  bool signedIn = false;
  std::string sessionEmail;
  bool synced = false;  // a sync document exists
  std::string syncState = "offline";
  std::size_t ruleCount = 0;
  bool liveRunning = false;
  std::string liveConnection = "offline";
  bool obsConnected = false;
  std::size_t assetCount = 0;
  bool ttsEnabled = false;
  std::size_t logCount = 0;
  std::string releaseStatus = "idle";
};

struct ChecklistItem {
  std::string_view id;
  std::string label;
  std::string detail;
  bool done = false;
  std::string_view target;  // the page a click opens
};

constexpr std::size_t kChecklistSize = 9;
using Checklist = std::array<ChecklistItem, kChecklistSize>;

Checklist setupChecklist(const ReadinessInputs& in, const i18n::Translator& translator);
std::size_t doneCount(const Checklist& items);

// The runtime status the creator is shown: the service's `runtime.status` when the sync document
// has one, else the local status.
std::string displayedRuntimeStatus(const Json* syncDocument, std::string_view localStatus);

// The dictionary key of the next thing to do.
std::string_view nextStepKey(bool signedIn, const Json* syncDocument, bool liveRunning,
                             std::string_view localStatus);

// --- the read-only pages of what the service synchronises ---

// Progress of the creator's setup: round(100 × ready checks / 5).
int setupProgress(int readyChecks);

// The `creator-setup` page; `origin` is the service origin its links go under.
Json creatorSetupPage(const Json* syncDocument, const Json& session, std::string_view origin,
                      const i18n::Translator& translator);

// The tone a TikTok feature state is drawn in: "ready", "limited" or "missing".
std::string_view tiktokStateTone(std::string_view state);

// The `tiktok-readiness` page.
Json tiktokReadinessPage(const Json* syncDocument, std::string_view origin,
                         const i18n::Translator& translator);

// What the `core` page shows besides the sync document.
struct CoreInputs {
  std::string syncState = "offline";
  std::string deviceId;
};
Json corePage(const Json* syncDocument, const CoreInputs& in, const i18n::Translator& translator);

// "win-3f2a…" → its first 8 characters after the prefix.
std::string shortDeviceId(std::string_view deviceId);

}  // namespace kavro::shell::app
