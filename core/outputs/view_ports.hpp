#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/outputs/output_ports.hpp"
#include "core/runtime/native_bridge.hpp"

namespace kavro::outputs {

// How an effect ended in the view.
struct EffectAnswer {
  bool ok = false;
  std::string message;
  bool timedOut = false;
};

using EffectRequest = std::function<void(std::string_view effect, Json args, std::int64_t timeoutMs,
                                         std::function<void(const EffectAnswer&)> done)>;

// The primary view, as the outputs reach it: whether one is connected, and an effect request
// (with a callback it waits for the view's answer or the time limit; without one it does not).
// The overlay page OBS shows is reached the same way, when sounds are to play there.
struct ViewEffects {
  std::function<bool()> connected;
  EffectRequest request;
  std::function<bool()> overlayConnected;
  EffectRequest overlayRequest;
  // Renders a spoken text to audio off the core thread and gives its short-lived link on the
  // core thread ("" when it cannot): the overlay page has no voices of its own.
  std::function<void(const SpeechRequest&, std::function<void(std::string url)>)> renderSpeech;
  // The overlay page is done with a rendered clip (played, refused or no longer waited for): its
  // link may go at once.
  std::function<void(const std::string& url)> speechPlayed;
  // One line for the log.
  std::function<void(std::string_view)> note;
  // Whether key presses go as hardware scan codes (the host's press_key_scancodes).
  std::function<bool()> scanCodes;
};

// Logged once when sounds meant for the overlay play on this PC, until an overlay page connects.
inline constexpr std::string_view kOverlayFallbackNote =
    "No overlay page is connected: sounds and speech play on this PC.";

// The view stops being waited for this long after a sound started; the sound itself is only
// waited for 15 s, this just lets the view's bookkeeping go.
inline constexpr std::int64_t kAudioEffectLimitMs = 20'000;

// Sound and speech played by the view, the key pressed by the desktop host's keyboard (or, without
// the host, a key event delivered to the view itself), control commands over `sendHttp` and media
// addresses through `linkMedia`.
OutputPorts makeViewOutputPorts(
    ViewEffects view, runtime::NativeBridge* bridge,
    std::function<void(service::HttpRequest, std::function<void(service::HttpResult)>)> sendHttp,
    std::function<std::string(std::string_view)> linkMedia);

}  // namespace kavro::outputs
