#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/common/json.hpp"
#include "core/engine/events.hpp"
#include "core/service/live_poller.hpp"
#include "core/shell/app/overlay_channel.hpp"
#include "core/i18n/localisation.hpp"

namespace kavro::shell::app {

// What the native `runtime_info` command told about the host; each text may be absent.
struct RuntimeInfo {
  std::optional<std::string> version;
  std::optional<std::string> platform;
  std::optional<std::string> arch;
};

// What the frame needs from the action engine's latest snapshot.
struct EngineSummary {
  std::uint64_t failed = 0;
  bool busy = false;  // a job runs or waits
  std::string lastMessage;
  Json overlay = nullptr;  // the engine's current overlay record, or null
};

// The one application state, owned by the Application and touched on the core thread only.
// Fields marked PLACEHOLDER belong to features that have not landed yet: they keep the shape
// and the defaults those features start from, so the frame can already draw them.
struct AppState {
  // -- service connection --
  std::string baseUrl;
  // {user: {id, email, creatorName}, expiresAt}; the bearer token is never kept here.
  std::optional<Json> session;
  std::string deviceId;

  // -- shell --
  std::string page = "overview";
  // The address fragment the core last set (navigate) or a view reported (its own address).
  std::string location = "#overview";
  i18n::Locale locale = i18n::Locale::kAr;
  std::string status = "ready";  // "idle", "ready", "running", "error"
  std::string message;           // the runtime status message
  std::string errorNotice;
  bool busy = false;
  bool notificationsOpen = false;
  std::optional<RuntimeInfo> runtimeInfo;

  // -- sign-in form --
  std::string signInEmail;
  std::string signInPassword;
  std::uint64_t passwordGeneration = 0;  // bumped whenever the core clears the password field

  // -- desktop sync --
  std::optional<Json> syncDocument;
  std::string syncState = "offline";
  // The heartbeat's details, recomputed whenever one of its inputs changes.
  Json runtimeSummary = Json::object();

  // -- cloud capture (mirrors the capture feature's own state) --
  std::string captureUsername;
  std::string captureStatus = "idle";
  bool captureBusy = false;
  std::string captureError;
  Json captureSession = nullptr;

  // -- live input --
  std::string liveToken;  // the live token field; not stored by itself
  service::LiveInputStatus liveInput;
  bool liveInputRunning = false;
  std::string liveInputError;
  std::string liveInputLastEvent = "Live input is stopped.";
  engine::SimulatorForm simulator;
  // The recent live events (LiveFeedEntry records), newest first.
  Json liveEvents = Json::array();

  // -- local records, as refreshRecordLists last read them --
  Json logs = Json::array();
  Json liveSessions = Json::array();  // local and synced sessions merged

  // -- OBS (PLACEHOLDER) --
  bool obsConnected = false;
  bool obsConnecting = false;
  std::string obsError;

  // -- action engine: its latest snapshot, as the frame reads it --
  EngineSummary engine;

  // -- overlay channel: the latest message heard on the channel --
  OverlayMessage overlayMessage;

  // -- speech voices reported by the primary view (used by the speech feature) --
  Json voices = Json::array();

  // -- release check --
  std::string releaseStatus = "idle";
  std::string releaseMessage;
};

}  // namespace kavro::shell::app
