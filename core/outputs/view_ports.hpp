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

// The primary view, as the outputs reach it: whether one is connected, and an effect request
// (with a callback it waits for the view's answer or the time limit; without one it does not).
struct ViewEffects {
  std::function<bool()> connected;
  std::function<void(std::string_view effect, Json args, std::int64_t timeoutMs,
                     std::function<void(const EffectAnswer&)> done)>
      request;
};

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
