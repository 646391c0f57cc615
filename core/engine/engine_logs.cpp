/*
 * Turns engine activity into records of the log store. One function describes an event that was
 * fed in, the other registers a listener that describes each failed job. Both build a sentence and
 * a JSON meta object and pass them to the same write function, so level and area are fixed here.
 */
#include "core/engine/engine_logs.hpp"

#include "core/common/value.hpp"

namespace kavro::engine {

void writeLogQuietly(records::LogStore& logs, std::string_view level, std::string_view area,
                     std::string_view message, std::optional<Json> meta) {
  logs.writeLog(level, area, message, std::move(meta));
}

void logFedEvent(records::LogStore& logs, FeedOrigin origin, const LiveEvent& event,
                 std::size_t actions) {
  std::string kind = common::textField(event, "kind");
  // An event without a kind is named by its source: a manual event with only source "alert" gives
  // "Manual alert event simulated."
  if (kind.empty()) kind = common::textField(event, "source");
  std::string message;
  switch (origin) {
    case FeedOrigin::kLive: {
      std::string user = common::textField(event, "username");
      if (user.empty()) user = common::textField(event, "displayName");
      message = kind + " event received from " + user + ".";
      break;
    }
    case FeedOrigin::kManual:
      message = "Manual " + kind + " event simulated.";
      break;
    case FeedOrigin::kDemo:
      message = "Demo " + kind + " event simulated.";
      break;
  }
  Json meta = Json::object();
  meta["eventId"] = common::textField(event, "id");
  meta["actions"] = actions;
  writeLogQuietly(logs, "info", "live-input", message, std::move(meta));
}

ActionEngine::Remover logActionFailures(ActionEngine& engine, records::LogStore& logs) {
  return engine.onError([&logs](const ActionHistoryEntry& entry) {
    Json meta = Json::object();
    meta["ruleName"] = entry.ruleName;
    meta["eventKind"] = entry.eventKind;
    meta["username"] = entry.username;
    Json outputs = Json::array();
    // Copied one by one into a JSON array, because the entry's list is shared with whoever else
    // holds the entry.
    for (const std::string& output : *entry.outputs) outputs.push_back(output);
    meta["outputs"] = std::move(outputs);
    writeLogQuietly(logs, "error", "action-engine", entry.message, std::move(meta));
  });
}

}  // namespace kavro::engine
