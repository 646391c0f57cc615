/*
 * Reports fatal signals on standard error, runs a task on a thread with a chosen stack size,
 * checks for a display, and turns stop signals into something a thread can wait for. The fatal
 * path stays inside the handler and ends by raising the same signal again with its default action.
 * The stop path has two halves that share one signal set: captureStopRequests blocks it and
 * waitForStopRequest takes it with sigwait, so the first must run before the second.
 */
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/platform/process.hpp"

namespace kavro::host::platform {
namespace {

void writeRaw(const char* text) {
  ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

// Async-signal-safe: fixed texts and write(2) only, then the default action (core dump, status).
void onFatalSignal(int signal) {
  writeRaw("KAVRO desktop panic: fatal signal ");
  switch (signal) {
    case SIGSEGV:
      writeRaw("SIGSEGV (invalid memory access)");
      break;
    case SIGBUS:
      writeRaw("SIGBUS (bus error)");
      break;
    case SIGFPE:
      writeRaw("SIGFPE (arithmetic fault)");
      break;
    case SIGILL:
      writeRaw("SIGILL (illegal instruction)");
      break;
    case SIGABRT:
      writeRaw("SIGABRT (aborted)");
      break;
    default:
      writeRaw("(unknown)");
  }
  writeRaw("\n");
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void* runTask(void* argument) {
  (*static_cast<const std::function<void()>*>(argument))();
  return nullptr;
}

}  // namespace

void installFatalSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND puts the default action back on entry, so a second fault of the same kind inside
  // the handler ends the process instead of looping.
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    sigaction(signal, &action, nullptr);
  }
}

// The task is borrowed by pointer, not copied; the join before returning keeps it alive for as
// long as the thread uses it.
bool runThreadWithStack(std::size_t stackBytes, const std::function<void()>& task) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  bool created =
      pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
      pthread_create(&thread, &attributes, runTask, const_cast<std::function<void()>*>(&task)) == 0;
  pthread_attr_destroy(&attributes);
  if (!created) return false;
  pthread_join(thread, nullptr);
  return true;
}

bool displayAvailable() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

namespace {
sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}
}  // namespace

void useParentConsole() {}

// Threads started later inherit this mask, so a stop signal cannot end the process through one of
// them.
void captureStopRequests() {
  sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void waitForStopRequest() {
  sigset_t signals = stopSignals();
  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }
}

}  // namespace kavro::host::platform
