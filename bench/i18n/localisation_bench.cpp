// Start-up and per-text costs of the dictionary and display formats. Figures only: the budget
// is about 5 ms to read both tables at start and about 1 µs for a lookup with two values.
#include <benchmark/benchmark.h>

#include "core/i18n/detail/embedded_locales.hpp"
#include "core/i18n/formats.hpp"
#include "core/i18n/labels.hpp"
#include "core/i18n/localisation.hpp"

namespace kavro::i18n {
namespace {

// The embedded texts are fetched once before the loop, so an iteration covers building the
// dictionary from them and also destroying it, as it is local to the loop body.
void loadBothTables(benchmark::State& state) {
  std::string_view english = detail::embeddedEnglishJson();
  std::string_view arabic = detail::embeddedArabicJson();
  for (auto _ : state) {
    Dictionary dictionary = Dictionary::fromJson(english, arabic);
    benchmark::DoNotOptimize(dictionary);
  }
  // Each iteration reads both texts, so the throughput is based on their combined size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(english.size() + arabic.size()));
}
BENCHMARK(loadBothTables)->Unit(benchmark::kMillisecond);

// The translator is made before the loop, leaving only the lookup and the filling in of two values
// to be timed.
void translateTwoPlaceholders(benchmark::State& state) {
  Translator translator(Locale::kAr);
  for (auto _ : state) {
    std::string text =
        translator.translate("page.sectionProgress", {{"current", "3"}, {"total", "12"}});
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(translateTwoPlaceholders);

// A text requested without values, to set beside the case with two placeholders.
void translatePlain(benchmark::State& state) {
  Translator translator(Locale::kAr);
  for (auto _ : state) {
    std::string text = translator.translate("engine.queueFull");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(translatePlain);

// A key the current table lacks: two lookups and the English text.
void translateMissingFromArabic(benchmark::State& state) {
  // The English entries are taken from the embedded dictionary and paired with an empty Arabic
  // table, so every Arabic lookup misses. Key and values match translateTwoPlaceholders, which
  // makes the two figures comparable.
  Dictionary::Table english;
  for (const auto& entry : Dictionary::embedded().entries(Locale::kEn)) {
    english.emplace_back(entry.key, entry.text);
  }
  Translator translator(Dictionary::fromTables(english, {}), Locale::kAr);
  for (auto _ : state) {
    std::string text =
        translator.translate("page.sectionProgress", {{"current", "3"}, {"total", "12"}});
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(translateMissingFromArabic);

// The input here is a whole English sentence, not a dictionary key.
void engineMessage(benchmark::State& state) {
  Translator translator(Locale::kAr);
  for (auto _ : state) {
    std::string text = translateEngineMessage(translator, "Action engine is idle.");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(engineMessage);

void sectionLabelWords(benchmark::State& state) {
  Translator translator(Locale::kAr);
  for (auto _ : state) {
    std::string text = sectionLabel(translator, "widget.obs-scene");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(sectionLabelWords);

// The formats object is built outside the loop because its construction is measured separately by
// buildDisplayFormats, in milliseconds.
void formatCountCompact(benchmark::State& state) {
  DisplayFormats formats({"en_US", "UTC"});
  double value = 12345;
  for (auto _ : state) {
    std::string text = formats.formatCount(value);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(formatCountCompact);

void formatClockIso(benchmark::State& state) {
  // Locale and time zone are given explicitly, so the work does not depend on the settings of the
  // machine.
  DisplayFormats formats({"en_US", "UTC"});
  for (auto _ : state) {
    std::string text = formats.formatClock("2025-01-31T18:04:05.123Z");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(formatClockIso);

// Construction and destruction both fall inside the loop, unlike in the two formatting benchmarks,
// which reuse one object.
void buildDisplayFormats(benchmark::State& state) {
  for (auto _ : state) {
    DisplayFormats formats({"en_US", "UTC"});
    benchmark::DoNotOptimize(formats);
  }
}
BENCHMARK(buildDisplayFormats)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavro::i18n
