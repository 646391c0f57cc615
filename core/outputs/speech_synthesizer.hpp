#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/outputs/output_ports.hpp"

namespace kavro::outputs {

// Why a text could not be rendered (no voice data, the engine refused).
class SpeechError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Renders a spoken text to audio, so that a page without voices of its own (the OBS overlay) can
// play it. Blocking: it is called on a worker thread, one text at a time.
class SpeechSynthesizer {
 public:
  virtual ~SpeechSynthesizer() = default;
  // A complete WAV file (16-bit mono PCM) of the request's text with its language, rate, pitch
  // and volume. Throws SpeechError.
  virtual std::string renderWav(const SpeechRequest& request) = 0;
};

// The platform's synthesizer (espeak-ng on Linux, SAPI on Windows); null when this build has none.
std::unique_ptr<SpeechSynthesizer> makeSpeechSynthesizer();

// A WAV file around 16-bit mono samples.
std::string wavFile(std::span<const std::int16_t> samples, int sampleRate);

// The language a text is spoken in: the setting's primary tag in lower case ("ar-SA" → "ar"),
// else "ar" for a text with Arabic letters and "en" for any other.
std::string speechLanguage(std::string_view lang, std::string_view text);

}  // namespace kavro::outputs
