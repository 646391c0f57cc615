// Speech rendered to audio for the overlay page: one 20-word comment, English and Arabic, through
// the platform's synthesizer (espeak-ng here). Runs on the calling thread, as it does on the
// speech worker. Prints figures only.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/outputs/speech_synthesizer.hpp"

namespace kavro::outputs {
namespace {

void renderComment(benchmark::State& state, const char* lang, const char* text) {
  std::unique_ptr<SpeechSynthesizer> synthesizer = makeSpeechSynthesizer();
  if (!synthesizer) {
    state.SkipWithError("no speech synthesizer in this build");
    return;
  }
  SpeechRequest request;
  request.text = text;
  request.lang = lang;
  std::string wav;
  for (auto _ : state) {
    wav = synthesizer->renderWav(request);
    benchmark::DoNotOptimize(wav);
  }
  // The sample rate sits at byte 24 of the header.
  std::uint32_t rate = 0;
  for (int i = 3; i >= 0; --i) rate = (rate << 8) | static_cast<unsigned char>(wav.at(24 + i));
  state.counters["audio_ms"] = static_cast<double>(wav.size() - 44) / 2 * 1000 / rate;
}

void BM_SpeechEnglish20Words(benchmark::State& state) {
  renderComment(state, "en",
                "wow that was an amazing play you should totally try the new map tonight "
                "with all of your friends from the stream");
}
BENCHMARK(BM_SpeechEnglish20Words)->Unit(benchmark::kMillisecond);

void BM_SpeechArabic20Words(benchmark::State& state) {
  renderComment(state, "ar",
                "شكرا جزيلا على البث الرائع اليوم كانت اللعبة ممتعة جدا وأتمنى أن نلعب معا "
                "مرة أخرى في المساء مع كل الأصدقاء");
}
BENCHMARK(BM_SpeechArabic20Words)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavro::outputs

BENCHMARK_MAIN();
