#include "core/shell/app/overlay_channel.hpp"

#include <cmath>
#include <vector>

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
    if (std::isfinite(at)) message.at = static_cast<common::EpochMs>(at);
  }
  return message;
}

OverlayChannel::Subscription& OverlayChannel::Subscription::operator=(
    Subscription&& other) noexcept {
  if (this != &other) {
    reset();
    listeners_ = std::move(other.listeners_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void OverlayChannel::Subscription::reset() {
  if (auto listeners = listeners_.lock()) listeners->erase(id_);
  listeners_.reset();
  id_ = 0;
}

OverlayChannel::OverlayChannel(store::KeyValueStore& store, const runtime::Scheduler& clock)
    : store_(store),
      clock_(clock),
      listeners_(std::make_shared<std::map<std::uint64_t, Listener>>()) {}

OverlayMessage OverlayChannel::publish(const Json& record) {
  OverlayMessage message;
  message.overlay = record.is_object() ? record : Json(nullptr);
  message.at = clock_.nowMs();
  try {
    store_.set(store::keys::kOverlay, message.toJson().dump());
  } catch (const std::exception& error) {
    common::operatorNote("overlay", std::string("message not stored: ") + error.what());
  }
  // A listener may subscribe or unsubscribe while it is being told; work on a copy.
  std::vector<Listener> current;
  current.reserve(listeners_->size());
  for (const auto& [id, listener] : *listeners_) current.push_back(listener);
  for (const Listener& listener : current) listener(message);
  return message;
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
    return {};
  }
  return OverlayMessage::fromJson(*parsed.value);
}

OverlayChannel::Subscription OverlayChannel::subscribe(Listener listener) {
  std::uint64_t id = nextId_++;
  listener(read());
  listeners_->emplace(id, std::move(listener));
  return Subscription(listeners_, id);
}

}  // namespace kavro::shell::app
