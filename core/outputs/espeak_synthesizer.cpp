// The Linux synthesizer: espeak-ng rendering into memory (no sound device involved).
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "core/outputs/speech_synthesizer.hpp"

namespace kavro::outputs {
namespace {

// espeak-ng keeps one global engine: every render goes through its lock, and what it has loaded
// is shared by every synthesizer object.
struct Engine {
  std::mutex lock;
  int sampleRate = 0;
  // Choosing a voice reloads its phoneme tables and dictionary (Arabic's is large): only when the
  // language changes.
  std::string voice;
};

Engine& engine() {
  static Engine shared;
  return shared;
}

int collect(short* samples, int count, espeak_EVENT* events) {
  if (samples == nullptr || count <= 0 || events == nullptr) return 0;
  auto* out = static_cast<std::vector<std::int16_t>*>(events->user_data);
  if (out != nullptr) out->insert(out->end(), samples, samples + count);
  return 0;  // 0: go on
}

int scaled(double value, double fallback, double low, double high, double factor) {
  double v = std::isfinite(value) ? std::clamp(value, low, high) : fallback;
  return static_cast<int>(std::lround(v * factor));
}

class EspeakSynthesizer final : public SpeechSynthesizer {
 public:
  std::string renderWav(const SpeechRequest& request) override {
    Engine& espeak = engine();
    std::lock_guard guard(espeak.lock);
    if (espeak.sampleRate == 0) {
      // The data folder of the Debian package; no sound device is opened in this mode.
      int rate =
          espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
      if (rate <= 0) throw SpeechError("espeak-ng could not start (no voice data?).");
      espeak.sampleRate = rate;
      espeak_SetSynthCallback(collect);
    }
    std::string language = speechLanguage(request.lang, request.text);
    if (language != espeak.voice) {
      espeak_VOICE wanted{};
      wanted.languages = language.c_str();
      espeak.voice.clear();
      if (espeak_SetVoiceByProperties(&wanted) != EE_OK) {
        throw SpeechError("espeak-ng has no voice for '" + language + "'.");
      }
      espeak.voice = language;
    }
    // Rate 1 is espeak's normal 175 words a minute; pitch 1 its middle (50 of 0..100); volume 1
    // its normal amplitude (100 of 0..200).
    espeak_SetParameter(espeakRATE,
                        std::clamp(scaled(request.rate, 1, 0.5, 2, espeakRATE_NORMAL),
                                   espeakRATE_MINIMUM, espeakRATE_MAXIMUM),
                        0);
    espeak_SetParameter(espeakPITCH, scaled(request.pitch, 1, 0, 2, 50), 0);
    espeak_SetParameter(espeakVOLUME, scaled(request.volume, 1, 0, 1, 100), 0);

    std::vector<std::int16_t> samples;
    espeak_ERROR result = espeak_Synth(request.text.c_str(), request.text.size() + 1, 0,
                                       POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &samples);
    if (result != EE_OK) throw SpeechError("espeak-ng could not render the text.");
    return wavFile(samples, espeak.sampleRate);
  }
};

}  // namespace

std::unique_ptr<SpeechSynthesizer> makeSpeechSynthesizer() {
  return std::make_unique<EspeakSynthesizer>();
}

}  // namespace kavro::outputs
