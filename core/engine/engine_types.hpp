#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/time.hpp"
#include "core/engine/prepared_rule.hpp"
#include "core/engine/shared_window.hpp"

namespace kavro::engine {

// The engine's decisions, fixed English sentences: the shell maps them to dictionary keys, so
// the wording must not change. Templates carry their inserted value at the place of {…}.
namespace sentences {
inline constexpr std::string_view kIdle = "Action engine is idle.";
inline constexpr std::string_view kQueueCleared = "Queue cleared.";
inline constexpr std::string_view kActionsDisabled = "Actions are disabled in the dashboard.";
inline constexpr std::string_view kDashboardDisabled = "Dashboard actions are disabled.";
inline constexpr std::string_view kNoMatch = "No action matched this event.";
inline constexpr std::string_view kQueuedForLocal = "Queued for local execution.";
inline constexpr std::string_view kQueueDropped =
    "Queue limit reached. Action was dropped to protect the PC.";
inline constexpr std::string_view kQueueFull =
    "Queue is full. Action was dropped to protect the PC.";
inline constexpr std::string_view kPausedDisabled = "Actions are paused or disabled.";
inline constexpr std::string_view kTestQueued = "Test action queued.";
inline constexpr std::string_view kCompleted = "Action completed locally.";
inline constexpr std::string_view kFailed = "Action failed locally.";
inline constexpr std::string_view kOutputFailed = "Action output failed.";
std::string rulesLoaded(std::size_t count);       // "{count} action rule(s) loaded."
std::string screenSelected(std::int64_t number);  // "Screen {number} selected. Queue cleared."
std::string actionsQueued(std::size_t count);     // "{count} action(s) queued."
std::string running(std::string_view name);       // "Running {name}."
std::string failedWithReason(std::string_view reason);  // "Action failed locally: {reason}"
}  // namespace sentences

// The history statuses.
namespace status {
inline constexpr std::string_view kQueued = "queued";
inline constexpr std::string_view kDropped = "dropped";
inline constexpr std::string_view kBlocked = "blocked";
inline constexpr std::string_view kRunning = "running";
inline constexpr std::string_view kCompleted = "completed";
inline constexpr std::string_view kFailed = "failed";
}  // namespace status

using LiveEventPtr = std::shared_ptr<const Json>;

// What the local overlay shows.
struct OverlayRecord {
  std::string id;
  std::string type;  // "message" or "media"
  std::string title;
  std::string message;
  std::optional<std::string> mediaUrl;  // media only
  std::string position;                 // "top", "center" or "bottom"
  // What the stream card draws beyond the text: the rule's gift picture, the viewer's avatar and
  // the rule's display controls as the rule holds them (the viewers check every value).
  std::optional<std::string> giftImageUrl{};
  std::optional<std::string> avatarUrl{};
  Json style{};  // an object, or null for records without display controls
  [[nodiscard]] Json toJson() const;
  bool operator==(const OverlayRecord&) const = default;
};

// Where control commands go, and the base of service-relative media paths.
struct ControlTarget {
  std::string baseUrl;
  std::string token;
  [[nodiscard]] Json toJson() const;
  bool operator==(const ControlTarget&) const = default;
};

// The desktop text-to-speech settings, with their defaults.
struct TtsSettings {
  bool enabled = true;
  std::string voiceURI;
  std::string lang;
  double rate = 1;
  double pitch = 1;
  double volume = 80;
  std::string allowedCommentType = "any";
  std::string customCommand = ".say";
  std::string allowedRole = "all";
  double teamMin = 1;
  double teamMax = 30;
  double topCount = 3;
  std::string specificUsers;
  bool readAtMentions = false;
  bool readEmojis = false;
  std::string messageTemplate = "{comment}";
  std::string blockedWords;
  std::string minFollowTime = "0 minutes";
  // Where sounds and speech play: "pc" (this PC's window), "overlay" (the OBS overlay page) or
  // "both".
  std::string soundOutput = "pc";
  [[nodiscard]] Json toJson() const;
};

// One execution of one rule for one event. Immutable once created: queued jobs keep the rule as
// it was, whatever later happens to the rule set.
struct ActionJob {
  std::string id;
  PreparedRulePtr rule;  // rule->json is the ActionRule
  LiveEventPtr event;
  std::string message;
  common::EpochMs availableAt = 0;
  [[nodiscard]] Json toJson() const;
};
using ActionJobPtr = std::shared_ptr<const ActionJob>;

// One decision of the engine.
struct ActionHistoryEntry {
  std::string id;
  std::string at;
  std::string status;
  std::string ruleName;
  std::string eventKind;
  std::string username;
  OutputList outputs = emptyOutputs();
  std::string message;
  [[nodiscard]] Json toJson() const;
};
using ActionHistoryEntryPtr = std::shared_ptr<const ActionHistoryEntry>;

// The outcome of one job's outputs.
struct JobResult {
  bool ok = true;
  std::string message;
};

using JobQueueView = WindowView<ActionJob, false>;         // oldest first
using HistoryView = WindowView<ActionHistoryEntry, true>;  // newest first

// What subscribers receive. Copying it copies a few pointers: the queue and the history are
// shared, immutable views.
struct EngineSnapshot {
  JobQueueView queue;
  ActionJobPtr active;
  std::uint64_t completed = 0;
  std::uint64_t dropped = 0;
  std::uint64_t failed = 0;
  std::string lastMessage;
  std::shared_ptr<const OverlayRecord> overlay;
  HistoryView history;
  [[nodiscard]] Json toJson() const;
};

}  // namespace kavro::engine
