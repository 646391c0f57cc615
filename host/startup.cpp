/*
 * Ends the process with a recognisable line on standard error and status 101 when something
 * unrecoverable happens, and offers two helpers for starting up. Uncaught exceptions arrive
 * through the terminate handler, which has no source place to report, while panic() is called
 * directly and adds one. installFaultHandler must run first for the terminate path to apply.
 */
#include "host/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "host/platform/process.hpp"

namespace kavro::host {
namespace {

// Source paths are reported from the project folder down ("host/main.cpp").
std::string_view projectRelative(std::string_view file) {
  // Takes the last match of each folder name, then the leftmost of those:
  // "/src/kavro/tests/host/a.cpp" matches at 10 and 16, giving "tests/host/a.cpp". A path without
  // a match is returned whole.
  std::size_t start = std::string_view::npos;
  for (std::string_view top : {"/host/", "/core/", "/tests/"}) {
    std::size_t at = file.rfind(top);
    if (at != std::string_view::npos && (start == std::string_view::npos || at < start)) start = at;
  }
  return start == std::string_view::npos ? file : file.substr(start + 1);
}

void writePanic(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

[[noreturn]] void onTerminate() {
  std::string message = "terminate called without an active exception";
  if (auto failure = std::current_exception()) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      message = error.what();
    } catch (...) {
      message = "unknown exception";
    }
  }
  writePanic("KAVRO desktop panic: " + message + " (uncaught)\n");
  // Skips exit handlers and static destructors, unlike the std::exit in panic().
  std::_Exit(kStartupFailureStatus);
}

}  // namespace

std::string panicLine(std::string_view message, const SourcePlace& where) {
  return "KAVRO desktop panic: " + std::string(message) + " at " +
         std::string(projectRelative(where.file)) + ":" + std::to_string(where.line) + "\n";
}

void installFaultHandler() {
  std::set_terminate(onTerminate);
  platform::installFatalSignalHandlers();
}

void panic(std::string_view message, SourcePlace where) {
  writePanic(panicLine(message, where));
  std::exit(kStartupFailureStatus);
}

bool runOnStartupThread(const std::function<void()>& task) {
  std::exception_ptr failure;
  bool started = platform::runThreadWithStack(kStartupStackBytes, [&] {
    try {
      task();
    } catch (...) {
      // An exception leaving a thread's function would end the process, so it is carried back to
      // the caller.
      failure = std::current_exception();
    }
  });
  if (!started) return false;
  if (failure) std::rethrow_exception(failure);
  return true;
}

bool headlessRequested() {
  const char* headless = std::getenv("KAVRO_HEADLESS");
  // Only the exact value "1" forces headless; "0" or "true" falls through to the display check.
  if (headless != nullptr && std::string_view(headless) == "1") return true;
  return !platform::displayAvailable();
}

}  // namespace kavro::host
