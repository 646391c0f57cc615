#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/service/http.hpp"

namespace kavro::outputs {

// How an output ended: no value for success, else the failure's reason ("" reads as
// "Action output failed.").
using OutputEnd = std::function<void(std::optional<std::string> failure)>;

// Where a sound or a spoken text plays: the window on this PC, the overlay page OBS shows (so
// the stream hears it), or both.
enum class SoundPlace { kThisPc, kOverlay, kBoth };

// "overlay" and "both" name those places; anything else is this PC.
SoundPlace soundPlaceOf(std::string_view setting);

struct AudioRequest {
  std::string url;
  double volume = 0.8;  // 0..1
  SoundPlace place = SoundPlace::kThisPc;
};

struct SpeechRequest {
  std::string text;
  std::string voiceURI;
  std::string lang;
  double rate = 1;    // 0.5..2
  double pitch = 1;   // 0..2
  double volume = 1;  // 0..1
  // The executor stops waiting after this long; the port may forget the utterance then.
  std::int64_t timeoutMs = 0;
  SoundPlace place = SoundPlace::kThisPc;
};

// What the outputs need from outside the core: the view that plays and speaks, the native
// keyboard, the network and the media links. Each callback may run later (on the core thread) or
// at once; an unset port counts as the facility being absent.
struct OutputPorts {
  // Plays a sound; ends when playback ends, fails with the media error when it cannot start.
  std::function<void(AudioRequest, OutputEnd)> playAudio;
  // Cancels all speech, then speaks; `done` when the utterance ends or errs. Speech never fails.
  std::function<void(SpeechRequest, std::function<void()> done)> speak;
  std::function<void()> cancelSpeech;
  // Presses a key combination; fails with the keyboard's refusal.
  std::function<void(std::string key, OutputEnd)> pressKey;
  // Sends a request off the core thread; the result comes back on it.
  std::function<void(service::HttpRequest, std::function<void(service::HttpResult)>)> sendHttp;
  // The address views load for a resolved media address ("" when a local file cannot be served).
  std::function<std::string(std::string_view)> linkMedia;
};

}  // namespace kavro::outputs
