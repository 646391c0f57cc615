#pragma once

#include <cstdint>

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

// The stored message of the local overlay channel: what an overlay page or a window opened later
// (or after a restart) starts from. The OverlayRelay is the channel itself: it stamps, sends and
// then stores through this.
class OverlayChannel {
 public:
  OverlayChannel(store::KeyValueStore& store, const runtime::Scheduler& clock);

  // The message for the record (an object, or null to show nothing), stamped now.
  [[nodiscard]] OverlayMessage stamp(const Json& record) const;
  // Stores the message. A refused write is noted, never thrown: what is showing must not depend
  // on the disk.
  void store(const OverlayMessage& message);
  // The stored message; {null, 0} when nothing (readable) is stored.
  [[nodiscard]] OverlayMessage read() const;

 private:
  store::KeyValueStore& store_;
  const runtime::Scheduler& clock_;
};

}  // namespace kavro::shell::app
