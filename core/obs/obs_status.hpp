#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"

namespace kavro::obs {

// Fixed English sentences of the OBS client. Status sentences go into ObsStatus::message (the
// OBS page translates them); error texts are the failure text handed to the caller.
namespace text {
inline constexpr std::string_view kDisconnected = "OBS is disconnected.";
inline constexpr std::string_view kConnecting = "Connecting to OBS...";
inline constexpr std::string_view kConnected = "OBS connected.";
inline constexpr std::string_view kConnectedNoScenes = "OBS connected. No scenes found.";

inline constexpr std::string_view kTimedOut = "OBS connection timed out.";
inline constexpr std::string_view kCouldNotConnect = "Could not connect to OBS WebSocket.";
inline constexpr std::string_view kClosedBeforeConnecting =
    "OBS WebSocket closed before connecting.";
inline constexpr std::string_view kPasswordRefused =
    "OBS refused the password. Check the WebSocket password in OBS.";
inline constexpr std::string_view kCutOff = "OBS disconnected.";
inline constexpr std::string_view kNotConnected = "OBS is not connected.";
inline constexpr std::string_view kRequestFailed = "OBS request failed.";
inline constexpr std::string_view kSourceNotInScene = "OBS source was not found in that scene.";
inline constexpr std::string_view kChooseScene = "Choose an OBS scene first.";
inline constexpr std::string_view kChooseSource = "Choose a browser source name first.";
inline constexpr std::string_view kUnreadableMessage = "OBS sent a message that is not valid JSON.";
inline constexpr std::string_view kTooDeepMessage =
    "OBS sent a message nested deeper than 64 levels.";

std::string switchedScene(std::string_view scene);
std::string shownSource(std::string_view source, std::string_view scene);
std::string hidSource(std::string_view source, std::string_view scene);
std::string updatedSource(std::string_view source, std::string_view scene);
std::string createdSource(std::string_view source, std::string_view scene);
std::string notBrowserSource(std::string_view source, std::string_view kind);
}  // namespace text

// The OBS client's published state.
struct ObsStatus {
  // Identification with OBS has completed on the current socket.
  bool connected = false;
  // A connect attempt is under way.
  bool connecting = false;
  // The last status sentence (see `text`).
  std::string message{text::kDisconnected};
  // Scene names from the last listing, in the order OBS returned them.
  std::vector<std::string> scenes;

  // {"connected", "connecting", "message", "scenes"}.
  [[nodiscard]] Json toJson() const;

  bool operator==(const ObsStatus&) const = default;
};

}  // namespace kavro::obs
