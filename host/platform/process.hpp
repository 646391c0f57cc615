#pragma once

#include <cstddef>
#include <functional>

// Process-level services that differ between operating systems (one source per platform).
namespace kavro::host::platform {

// Fatal signals (Linux) or unhandled structured exceptions (Windows) write
// "KAVRO desktop panic: …" before the process ends.
void installFatalSignalHandlers();

// Runs `task` on a new thread with the given stack size and joins it. False when the thread could
// not be created.
bool runThreadWithStack(std::size_t stackBytes, const std::function<void()>& task);

// Whether a window can be opened at all (an X11 or Wayland display on Linux; on Windows, whether
// the program was built with a window of its own).
bool displayAvailable();

// Sends standard output and errors to the terminal the program was started from (a Windows GUI
// program has none of its own; nothing to do on Linux).
void useParentConsole();

// Headless mode: makes the stop requests (SIGINT/SIGTERM, Ctrl+C) wait for waitForStopRequest.
// Call before any other thread starts.
void captureStopRequests();
// Blocks until a stop request arrives.
void waitForStopRequest();

}  // namespace kavro::host::platform
