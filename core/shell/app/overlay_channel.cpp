/*
 * Wraps the overlay record in a timestamped message and keeps the latest one as JSON text under a
 * single store key. Stamping and storing are separate steps, so the caller can send a message
 * before it is written. Reading reverses the path: store text, limited parse, then the tolerant
 * fromJson, with the empty message as the fallback at each step.
 */
#include "core/shell/app/overlay_channel.hpp"

#include <cmath>

#include "core/common/json_parse.hpp"
#include "core/common/note.hpp"
#include "core/common/text.hpp"
#include "core/store/keys.hpp"

namespace kavro::shell::app {

Json OverlayMessage::toJson() const {
  Json out = Json::object();
  out["overlay"] = overlay;
  out["at"] = at;
  return out;
}

OverlayMessage OverlayMessage::fromJson(const Json& value) {
  OverlayMessage message;
  if (!value.is_object()) return message;
  if (auto it = value.find("overlay"); it != value.end() && it->is_object()) {
    message.overlay = *it;
  }
  if (auto it = value.find("at"); it != value.end() && it->is_number()) {
    double at = it->get<double>();
    // NaN or infinity has no integer value to cast to, so `at` then keeps its 0.
    if (std::isfinite(at)) message.at = static_cast<common::EpochMs>(at);
  }
  return message;
}

OverlayChannel::OverlayChannel(store::KeyValueStore& store, const runtime::Scheduler& clock)
    : store_(store), clock_(clock) {}

OverlayMessage OverlayChannel::stamp(const Json& record) const {
  OverlayMessage message;
  message.overlay = record.is_object() ? record : Json(nullptr);
  message.at = clock_.nowMs();
  return message;
}

void OverlayChannel::store(const OverlayMessage& message) {
  try {
    // Serialising happens inside the try as well, so a record that cannot be dumped is noted like
    // a refused write.
    store_.set(store::keys::kOverlay, message.toJson().dump());
  } catch (const std::exception& error) {
    common::operatorNote("overlay", std::string("message not stored: ") + error.what());
  }
}

OverlayMessage OverlayChannel::read() const {
  std::optional<std::string> stored;
  try {
    stored = store_.get(store::keys::kOverlay);
  } catch (const std::exception&) {
    return {};
  }
  if (!stored) return {};
  common::ParsedJson parsed = common::parseJsonLimited(*stored);
  if (!parsed.ok()) {
    common::operatorNote("overlay", "stored overlay message unreadable, none shown: " +
                                        common::truncateUtf16(parsed.error, 200));
    // The unreadable text stays in the store until the next successful store() replaces it.
    return {};
  }
  return OverlayMessage::fromJson(*parsed.value);
}

}  // namespace kavro::shell::app
