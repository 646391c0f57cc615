/*
 * Builds the engine sentences that carry a value and turns the engine's state types into JSON.
 * Converting a snapshot calls the conversions of its jobs, overlay and history entries, so one
 * call yields the whole tree. The conversions only read their object. What is absent is left out,
 * written as an empty object or array, or written as null, depending on the type.
 */
#include "core/engine/engine_types.hpp"

#include "core/common/value.hpp"

namespace kavro::engine {

namespace sentences {
std::string rulesLoaded(std::size_t count) {
  return std::to_string(count) + " action rule(s) loaded.";
}
std::string screenSelected(std::int64_t number) {
  return std::string("Screen ") + std::to_string(number) + " selected. Queue cleared.";
}
std::string actionsQueued(std::size_t count) {
  return std::to_string(count) + " action(s) queued.";
}
std::string running(std::string_view name) {
  return "Running " + std::string(name) + ".";
}
std::string failedWithReason(std::string_view reason) {
  return "Action failed locally: " + std::string(reason);
}
}  // namespace sentences

// An absent optional member gets no key at all, while the other text fields are written even when
// empty.
Json OverlayRecord::toJson() const {
  Json out = Json::object();
  out["id"] = id;
  out["type"] = type;
  out["title"] = title;
  out["message"] = message;
  if (mediaUrl) out["mediaUrl"] = *mediaUrl;
  out["position"] = position;
  if (giftImageUrl) out["giftImageUrl"] = *giftImageUrl;
  if (avatarUrl) out["avatarUrl"] = *avatarUrl;
  // Null and the empty object are both left out, so a reader that finds the key has at least one
  // control in it.
  if (style.is_object() && !style.empty()) out["style"] = style;
  return out;
}

Json ControlTarget::toJson() const {
  return Json{{"baseUrl", baseUrl}, {"token", token}};
}

// Writes each setting, including those still at their defaults. The user and word lists stay plain
// strings, and the follow time stays a text such as "0 minutes".
Json TtsSettings::toJson() const {
  Json out = Json::object();
  out["enabled"] = enabled;
  out["voiceURI"] = voiceURI;
  out["lang"] = lang;
  out["rate"] = common::numberJson(rate);
  out["pitch"] = common::numberJson(pitch);
  out["volume"] = common::numberJson(volume);
  out["allowedCommentType"] = allowedCommentType;
  out["customCommand"] = customCommand;
  out["allowedRole"] = allowedRole;
  out["teamMin"] = common::numberJson(teamMin);
  out["teamMax"] = common::numberJson(teamMax);
  out["topCount"] = common::numberJson(topCount);
  out["specificUsers"] = specificUsers;
  out["readAtMentions"] = readAtMentions;
  out["readEmojis"] = readEmojis;
  out["messageTemplate"] = messageTemplate;
  out["blockedWords"] = blockedWords;
  out["minFollowTime"] = minFollowTime;
  out["soundOutput"] = soundOutput;
  return out;
}

// Both "rule" and "event" are present even when the pointers are null, then as empty objects.
// Otherwise the full rule and event are copied into the result.
Json ActionJob::toJson() const {
  Json out = Json::object();
  out["id"] = id;
  out["rule"] = rule ? rule->json : Json::object();
  out["event"] = event ? *event : Json::object();
  out["message"] = message;
  out["availableAt"] = availableAt;
  return out;
}

Json ActionHistoryEntry::toJson() const {
  Json out = Json::object();
  out["id"] = id;
  out["at"] = at;
  out["status"] = status;
  out["ruleName"] = ruleName;
  out["eventKind"] = eventKind;
  out["username"] = username;
  Json list = Json::array();
  // A null list still gives an empty array, so readers can loop over "outputs" without a check.
  if (outputs) {
    for (const auto& output : *outputs) list.push_back(output);
  }
  out["outputs"] = std::move(list);
  out["message"] = message;
  return out;
}

// Unlike copying a snapshot, this walks and copies the whole queue and history. The arrays keep
// the order of their views, the queue oldest first and the history newest first. "active" and
// "overlay" are null when there is none, so their keys are present either way.
Json EngineSnapshot::toJson() const {
  Json out = Json::object();
  Json waiting = Json::array();
  for (const ActionJob& job : queue) waiting.push_back(job.toJson());
  out["queue"] = std::move(waiting);
  out["active"] = active ? active->toJson() : Json(nullptr);
  out["completed"] = completed;
  out["dropped"] = dropped;
  out["failed"] = failed;
  out["lastMessage"] = lastMessage;
  out["overlay"] = overlay ? overlay->toJson() : Json(nullptr);
  Json entries = Json::array();
  for (const ActionHistoryEntry& entry : history) entries.push_back(entry.toJson());
  out["history"] = std::move(entries);
  return out;
}

}  // namespace kavro::engine
