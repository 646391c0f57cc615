#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "core/common/json.hpp"
#include "core/common/time.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/store/store.hpp"

namespace kavro::shell::app {

// What travels on the local overlay channel and is stored: the record to show (an object) or
// null, and when it was published.
struct OverlayMessage {
  Json overlay = nullptr;
  common::EpochMs at = 0;

  [[nodiscard]] Json toJson() const;
  // Any JSON value: a non-object gives nothing to show; a record that is not an object, or an
  // `at` that is not a number, is read as absent.
  static OverlayMessage fromJson(const Json& value);
  bool operator==(const OverlayMessage&) const = default;
};

// The one local overlay channel of the runtime. Every view (the window's overlay layer, the OBS
// browser source) hears it through the application; the stored message lets a view opened later
// start from what is showing now.
class OverlayChannel {
 public:
  using Listener = std::function<void(const OverlayMessage&)>;

  // Removes its listener when destroyed or reset.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }
    void reset();

   private:
    friend class OverlayChannel;
    Subscription(std::weak_ptr<std::map<std::uint64_t, Listener>> listeners, std::uint64_t id)
        : listeners_(std::move(listeners)), id_(id) {}
    std::weak_ptr<std::map<std::uint64_t, Listener>> listeners_;
    std::uint64_t id_ = 0;
  };

  OverlayChannel(store::KeyValueStore& store, const runtime::Scheduler& clock);

  // Stamps the record (an object, or null to show nothing) with the current time, stores the
  // message and hands it to every listener. A refused store write still reaches the listeners:
  // what is showing must not depend on the disk.
  OverlayMessage publish(const Json& record);
  // The stored message; {null, 0} when nothing (readable) is stored.
  [[nodiscard]] OverlayMessage read() const;
  // Calls the listener at once with read(), then with every published message.
  [[nodiscard]] Subscription subscribe(Listener listener);

 private:
  store::KeyValueStore& store_;
  const runtime::Scheduler& clock_;
  std::shared_ptr<std::map<std::uint64_t, Listener>> listeners_;
  std::uint64_t nextId_ = 1;
};

}  // namespace kavro::shell::app
