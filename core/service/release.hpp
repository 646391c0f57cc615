#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/runtime/native_bridge.hpp"
#include "core/service/service_client.hpp"

namespace kavro::service {

// The release check's state; lives for the run, never stored.
struct ReleaseState {
  std::string status = "idle";  // idle checking current available installing missing error
  std::string message;
  // The dictionary key `message` was drawn from, so a page can say it in the language shown;
  // empty when it is the service's own words.
  std::string messageKey;
  std::optional<std::string> version;
  std::string url;
  Json notes;
  Json pubDate;

  [[nodiscard]] Json toJson() const;
};

// Piece-by-piece numeric comparison of dotted versions ("1.2" == "1.2.0", "13-beta" reads 13).
// Negative, zero or positive like a three-way compare.
int compareVersions(std::string_view a, std::string_view b);

// The release check and the hand-over of the installation to the host's updater.
class ReleaseChecker {
 public:
  using Translate = std::function<std::string(std::string_view key)>;
  using Changed = std::function<void(const ReleaseState&)>;

  // `platformKey` is the manifest's platform entry ("windows-x86_64"); `ownVersion` the UI's own
  // version text.
  ReleaseChecker(ServiceClient& client, Translate translate, Changed changed,
                 std::string ownVersion, std::string platformKey);

  void checkRelease(std::string_view origin);
  // `bridge` is null in browser preview.
  void installRelease(runtime::NativeBridge* bridge);

  [[nodiscard]] const ReleaseState& state() const { return state_; }
  // The host reports its platform after start-up; later checks read that entry.
  void setPlatformKey(std::string key) { platformKey_ = std::move(key); }
  [[nodiscard]] const std::string& platformKey() const { return platformKey_; }

 private:
  void set(ReleaseState state);
  // Sets the message from the dictionary.
  void say(ReleaseState& state, std::string_view key) const;

  ServiceClient& client_;
  Translate translate_;
  Changed changed_;
  std::string ownVersion_;
  std::string platformKey_;
  ReleaseState state_;
  std::uint64_t checkGeneration_ = 0;
  // Replies that arrive after the checker is gone are dropped.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kavro::service
