#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/server/control.hpp"
#include "core/shell/app/effects.hpp"
#include "core/shell/app/overlay_channel.hpp"
#include "core/shell/app/paint_latency.hpp"
#include "core/store/store.hpp"

namespace kavro::shell::app {

// The one holder of what the overlay shows now, and everything that carries it: the overlay
// stream's pages (OBS browser sources), the overlay layer of the window views, and how long both
// take to paint a record. Features put previews on it; the engine its own record, which the
// windows show over any preview while it runs. A record goes out at once and is stored after, so
// a page opened later (or after a restart) starts from it. Core thread only.
class OverlayRelay {
 public:
  // `windows`: the window views connected now (the application's list); they get the overlay as
  // its own message, never twice the same.
  OverlayRelay(runtime::Scheduler& scheduler, store::KeyValueStore& store,
               server::ControlSender& sender, EffectRegistry& effects,
               const std::set<server::ClientId>& windows);

  // Starts from the stored message: the stream and the windows show it until the first publish.
  void start();
  // Puts a record (an object, or null to show nothing) on the channel, stamped now.
  OverlayMessage publish(const Json& record);
  // The engine's own record changed (null when its card ended).
  void engineChanged(const Json& record, common::EpochMs at);

  // The message the stream carries now.
  [[nodiscard]] const OverlayMessage& current() const { return current_; }
  // The stored message (what a restart starts from).
  [[nodiscard]] OverlayMessage read() const { return channel_.read(); }
  // What the window's overlay layer draws: the engine's record while it has one, else the
  // channel's message.
  [[nodiscard]] OverlayMessage windowOverlay() const;

  // A window view connected: it gets the overlay at once.
  void windowConnected(server::ClientId client);
  // A window view painted a record.
  void windowPainted(std::string_view recordId);

  // The overlay page's per-install key: made once (unguessable) and kept in the store. Its
  // address carries it; only pages that present it get sounds and speech. When the store fails,
  // a key for this run.
  static std::string pageKey(store::KeyValueStore& store);

  // --- the overlay stream's pages ---
  // `keyed`: the page presented the key. Pages without it see the records only.
  void pageConnected(server::ClientId client, bool keyed);
  void pageMessage(server::ClientId client, const Json& message);
  void pageClosed(server::ClientId client);
  // Whether a keyed page is there to play sounds and speech.
  [[nodiscard]] bool pageConnected() const { return !keyedPages_.empty(); }
  // Asks a keyed page to play or speak: the one that last played successfully while it stays,
  // else the newest (an older one is most likely a stale OBS page). False when no keyed page is
  // connected (the callback is not called).
  bool requestOnPage(std::string_view effect, Json args, std::int64_t timeoutMs,
                     EffectRegistry::Callback done);

  [[nodiscard]] const PaintLatency& latency() const { return latency_; }

 private:
  // Sends the current message to the stream's pages and, when it changed, to the windows.
  void show();
  void sendToWindows();

  runtime::Scheduler& scheduler_;
  server::ControlSender& sender_;
  EffectRegistry& effects_;
  const std::set<server::ClientId>& windows_;
  OverlayChannel channel_;
  OverlayMessage current_;                 // the channel's latest (the stored one until the first)
  OverlayMessage engine_;                  // the engine's record, null when it shows none
  std::optional<Json> lastSentToWindows_;  // what the windows were sent last
  std::vector<server::ClientId> keyedPages_;    // oldest first
  std::optional<server::ClientId> lastPlayed_;  // the keyed page that last played successfully
  PaintLatency latency_;
};

}  // namespace kavro::shell::app
