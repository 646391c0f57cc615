#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Helpers for tests and benchmarks that open real windows: a private Xvfb display, child
// processes whose standard error is read line by line, and X11 window queries.
namespace kavro::host::testing {

// An Xvfb server on a display number it picked itself (-displayfd), stopped on destruction.
class VirtualDisplay {
 public:
  // nullopt with the reason when Xvfb is not installed or does not start.
  static std::optional<VirtualDisplay> start(std::string& whyNot);
  VirtualDisplay(VirtualDisplay&& other) noexcept;
  VirtualDisplay& operator=(VirtualDisplay&&) = delete;
  ~VirtualDisplay();

  [[nodiscard]] const std::string& name() const { return name_; }  // ":7"

 private:
  VirtualDisplay(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}
  pid_t pid_ = -1;
  std::string name_;
};

// A started program with its standard error captured.
class ChildProcess {
 public:
  // `withStdout`: standard output is read too (else it goes to /dev/null).
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               bool withStdout = false);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Reads standard error until a line contains `part`; that line, or nullopt on time-out or end.
  std::optional<std::string> waitForLine(const std::string& part, std::chrono::milliseconds limit);
  // The exit status once the process ended within `limit` (-1 when killed by a signal).
  std::optional<int> waitForExit(std::chrono::milliseconds limit);
  void signal(int number);
  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int stderr_ = -1;
  std::string output_;
  std::string pending_;
  bool exited_ = false;
};

// A top-level window found by its title on a display, as X11 sees it.
struct WindowFacts {
  unsigned long id = 0;
  int width = 0;
  int height = 0;
  int minWidth = 0;  // from WM_NORMAL_HINTS, 0 when not set
  int minHeight = 0;
};
std::optional<WindowFacts> findWindow(const std::string& display, const std::string& title);

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
bool requestClose(const std::string& display, unsigned long window);

// The resident memory of a process in KiB, and of it plus all its descendants.
long residentKib(pid_t pid);
// The anonymous part (heap, stacks): the process's own memory, without mapped library files.
long anonymousKib(pid_t pid);
long residentKibWithChildren(pid_t pid);

}  // namespace kavro::host::testing
