// The cost of `press_key`: building the records of a key text, and injecting a combination
// through XTest on a private Xvfb display. Prints figures only.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "host/commands/keyboard_commands.hpp"
#include "host/keyboard/key_records.hpp"
#include "host/keyboard/x11_key_injector.hpp"
#include "tests/host/display_session.hpp"

namespace kavro::host::keyboard {
namespace {

void buildRecords(benchmark::State& state, const char* key) {
  for (auto _ : state) {
    KeyPlan plan = buildKeyRecords(key);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK_CAPTURE(buildRecords, combination, "Ctrl+Shift+S");
BENCHMARK_CAPTURE(buildRecords, spaced_names, " page up + Arrow_Left + f 13 ");
BENCHMARK_CAPTURE(buildRecords, non_ascii_name, "\xC5\xBFhift+A");
BENCHMARK_CAPTURE(buildRecords, refused, "Ctrl+Foo");

// One Xvfb for the whole run, stopped at exit.
const std::string* virtualDisplay(std::string& whyNot) {
  static std::string reason;
  static std::optional<testing::VirtualDisplay> display = testing::VirtualDisplay::start(reason);
  whyNot = reason;
  return display ? &display->name() : nullptr;
}

// The whole command: records, keycodes, the fake events and the round trip that confirms them.
void injectKey(benchmark::State& state, const char* key) {
  std::string whyNot;
  const std::string* display = virtualDisplay(whyNot);
  if (display == nullptr) {
    state.SkipWithError(("no Xvfb: " + whyNot).c_str());
    return;
  }
  X11KeyInjector injector(*display);
  if (!pressKey(key, injector).ok) {
    state.SkipWithError(injector.lastFailure().c_str());
    return;
  }
  for (auto _ : state) {
    runtime::NativeReply reply = pressKey(key, injector);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK_CAPTURE(injectKey, combination, "Ctrl+Shift+S")->Unit(benchmark::kMicrosecond);
// F13 is not on the default map: the first press binds a spare keycode, the others reuse it.
BENCHMARK_CAPTURE(injectKey, borrowed_keycode, "F13")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavro::host::keyboard

BENCHMARK_MAIN();
