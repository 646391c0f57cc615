#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kavro::host {

inline constexpr std::size_t kStartupStackBytes = std::size_t{8} << 20;
inline constexpr int kStartupFailureStatus = 101;
inline constexpr std::string_view kNoStartupThread = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kRunFailed = "error while running KAVRO desktop runtime";

// Where a stop was called from (filled in at the call site; std::source_location is not yet
// available to every compiler and tool the project uses).
struct SourcePlace {
  const char* file;
  unsigned line;

  static constexpr SourcePlace here(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) {
    return SourcePlace{file, line};
  }
};

// The line the fault handler writes: "KAVRO desktop panic: <message> at <file>:<line>".
std::string panicLine(std::string_view message, const SourcePlace& where);

// Installs the process-wide handler for unrecoverable faults (std::terminate and fatal signals):
// it writes "KAVRO desktop panic: …" to standard error before the process ends.
void installFaultHandler();

// Stops the process with a message through the fault handler (exit status 101).
[[noreturn]] void panic(std::string_view message, SourcePlace where = SourcePlace::here());

// Runs `task` on a new thread with an 8 MiB stack and waits for it to end. False when the thread
// could not be created. An exception thrown by `task` is rethrown here.
bool runOnStartupThread(const std::function<void()>& task);

// The headless runtime (browser preview): KAVRO_HEADLESS=1, or no display to open a window on.
bool headlessRequested();

}  // namespace kavro::host
