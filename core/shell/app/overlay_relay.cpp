#include "core/shell/app/overlay_relay.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/common/uuid.hpp"
#include "core/common/value.hpp"
#include "core/store/keys.hpp"

namespace kavro::shell::app {

OverlayRelay::OverlayRelay(runtime::Scheduler& scheduler, store::KeyValueStore& store,
                           server::ControlSender& sender, EffectRegistry& effects,
                           const std::set<server::ClientId>& windows)
    : scheduler_(scheduler),
      sender_(sender),
      effects_(effects),
      windows_(windows),
      channel_(store, scheduler) {}

void OverlayRelay::start() {
  current_ = channel_.read();
  show();
}

OverlayMessage OverlayRelay::publish(const Json& record) {
  OverlayMessage message = channel_.stamp(record);
  current_ = message;
  if (const std::string id = common::textField(message.overlay, "id"); !id.empty()) {
    latency_.sent(id, message.at);
  }
  // Shown first, stored after: what is on screen must never wait for the disk.
  show();
  channel_.store(message);
  return message;
}

void OverlayRelay::show() {
  // Nothing stored yet means nothing to send: a page then starts empty anyway.
  if (current_.overlay.is_object() || current_.at != 0) sender_.publishOverlay(current_.toJson());
  sendToWindows();
}

void OverlayRelay::engineChanged(const Json& record, common::EpochMs at) {
  engine_ = record.is_object() ? OverlayMessage{record, at} : OverlayMessage{};
  publish(record);
}

OverlayMessage OverlayRelay::windowOverlay() const {
  return engine_.overlay.is_object() ? engine_ : current_;
}

void OverlayRelay::sendToWindows() {
  if (windows_.empty()) return;
  Json message = windowOverlay().toJson();
  if (lastSentToWindows_ && *lastSentToWindows_ == message) return;
  lastSentToWindows_ = message;
  Json out = Json::object();
  out["type"] = "overlay";
  out["message"] = std::move(message);
  for (server::ClientId client : windows_) sender_.send(client, out);
}

void OverlayRelay::windowConnected(server::ClientId client) {
  Json out = Json::object();
  out["type"] = "overlay";
  out["message"] = windowOverlay().toJson();
  sender_.send(client, out);
}

void OverlayRelay::windowPainted(std::string_view recordId) {
  latency_.painted("window", std::string(recordId), scheduler_.nowMs());
}

std::string OverlayRelay::pageKey(store::KeyValueStore& store) {
  try {
    if (auto stored = store.get(store::keys::kOverlayPageKey); stored && stored->size() >= 32) {
      return *stored;
    }
  } catch (const store::StoreError&) {
    // As when there is none yet.
  }
  std::array<unsigned char, 24> raw{};
  common::secureRandomBytes(raw.data(), raw.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string key;
  for (unsigned char byte : raw) {
    key.push_back(kDigits[byte >> 4]);
    key.push_back(kDigits[byte & 0x0F]);
  }
  try {
    store.set(store::keys::kOverlayPageKey, key);
  } catch (const store::StoreError&) {
    // Storage unavailable: the key lives for this run; OBS's address changes with the next.
  }
  return key;
}

void OverlayRelay::pageConnected(server::ClientId client, bool keyed) {
  // A page without the key only watches: the stream's records reach it from the server.
  if (keyed) keyedPages_.push_back(client);
}

void OverlayRelay::pageClosed(server::ClientId client) {
  std::erase(keyedPages_, client);
  if (lastPlayed_ == client) lastPlayed_.reset();
  effects_.clientClosed(client);
}

void OverlayRelay::pageMessage(server::ClientId client, const Json& message) {
  const std::string kind = common::textField(message, "type");
  if (kind == "effectDone") {
    // A page that played is asked first next time; one that refused is not. Only answers to
    // what the page was sent count.
    const bool ok = message.value("ok", Json()) == true;
    if (effects_.complete(client, message)) {
      if (ok) {
        lastPlayed_ = client;
      } else if (lastPlayed_ == client) {
        lastPlayed_.reset();
      }
    }
  } else if (kind == "painted") {
    latency_.painted("overlay", common::textField(message, "id"), scheduler_.nowMs());
  }
}

bool OverlayRelay::requestOnPage(std::string_view effect, Json args, std::int64_t timeoutMs,
                                 EffectRegistry::Callback done) {
  if (keyedPages_.empty()) return false;
  const server::ClientId page = lastPlayed_.value_or(keyedPages_.back());
  effects_.request(page, effect, std::move(args), timeoutMs, std::move(done));
  return true;
}

}  // namespace kavro::shell::app
