// Process services on Windows. Built only by the Windows configuration.
#ifdef _WIN32

#include <process.h>
#include <windows.h>

#include <csignal>
#include <cstdio>

#include "host/platform/process.hpp"

namespace kavro::host::platform {
namespace {

HANDLE stopEvent = nullptr;

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
  const DWORD code = info != nullptr && info->ExceptionRecord != nullptr
                         ? info->ExceptionRecord->ExceptionCode
                         : 0;
  std::fprintf(stderr, "KAVRO desktop panic: unhandled exception 0x%08lX\n",
               static_cast<unsigned long>(code));
  std::fflush(stderr);
  return EXCEPTION_CONTINUE_SEARCH;
}

void onAbort(int) {
  std::fputs("KAVRO desktop panic: fatal signal SIGABRT (aborted)\n", stderr);
  std::fflush(stderr);
}

unsigned __stdcall runTask(void* argument) {
  (*static_cast<const std::function<void()>*>(argument))();
  return 0;
}

BOOL WINAPI onConsoleControl(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT || type == CTRL_CLOSE_EVENT ||
      type == CTRL_SHUTDOWN_EVENT) {
    if (stopEvent != nullptr) SetEvent(stopEvent);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void installFatalSignalHandlers() {
  SetUnhandledExceptionFilter(onUnhandledException);
  std::signal(SIGABRT, onAbort);
}

bool runThreadWithStack(std::size_t stackBytes, const std::function<void()>& task) {
  // The main thread of a GUI program has 1 MiB; the start-up work gets its own, larger stack.
  const uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(stackBytes), runTask,
                                          const_cast<std::function<void()>*>(&task),
                                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return false;
  WaitForSingleObject(reinterpret_cast<HANDLE>(handle), INFINITE);
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return true;
}

void useParentConsole() {
  // A GUI-subsystem program has no console of its own: write to the one it was started from.
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    FILE* ignored = nullptr;
    freopen_s(&ignored, "CONOUT$", "w", stdout);
    freopen_s(&ignored, "CONOUT$", "w", stderr);
  }
}

void captureStopRequests() {
  useParentConsole();
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void waitForStopRequest() {
  if (stopEvent != nullptr) WaitForSingleObject(stopEvent, INFINITE);
}

}  // namespace kavro::host::platform

#endif  // _WIN32
