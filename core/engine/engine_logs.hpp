#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/common/json.hpp"
#include "core/engine/action_engine.hpp"
#include "core/records/log_store.hpp"

namespace kavro::engine {

// Writes a LogRecord. A write the storage refuses never reaches the caller (the line stays in the
// list in memory and the store's write listener says so), because a full disk must not stop live
// events or the engine.
void writeLogQuietly(records::LogStore& logs, std::string_view level, std::string_view area,
                     std::string_view message, std::optional<Json> meta = std::nullopt);

// Where a fed event came from, for its log line.
enum class FeedOrigin {
  kLive,    // "{kind} event received from {username}."
  kManual,  // "Manual {kind} event simulated."
  kDemo,    // "Demo {kind} event simulated."
};

// The "live-input" info record of an event that went through feedLiveEvent, with meta
// {eventId, actions}.
void logFedEvent(records::LogStore& logs, FeedOrigin origin, const LiveEvent& event,
                 std::size_t actions);

// Registers a failure listener that writes the "action-engine" error record of every failed
// job: message = the entry's sentence, meta {ruleName, eventKind, username, outputs}. Returns
// the remover. `logs` must outlive the registration.
ActionEngine::Remover logActionFailures(ActionEngine& engine, records::LogStore& logs);

}  // namespace kavro::engine
