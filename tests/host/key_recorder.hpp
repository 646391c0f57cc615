#pragma once

// A small X client for key tests: include after GoogleTest (Xlib's None and Bool macros would
// break its headers).
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

namespace kavro::host::testing {

// A mapped window with the input focus that records "+keysym" for presses and "-keysym" for
// releases (the unshifted symbol of each keycode, read with the map of the moment).
class KeyRecorder {
 public:
  explicit KeyRecorder(const std::string& displayName) {
    display_ = XOpenDisplay(displayName.c_str());
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent event;
    do XNextEvent(display_, &event);
    while (event.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }
  ~KeyRecorder() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  KeyRecorder(const KeyRecorder&) = delete;
  KeyRecorder& operator=(const KeyRecorder&) = delete;

  [[nodiscard]] bool ready() const { return display_ != nullptr; }

  // The next `count` key events, fewer when they do not come within a generous safety limit.
  std::vector<std::string> take(std::size_t count) {
    std::vector<std::string> keys;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (keys.size() < count && std::chrono::steady_clock::now() < deadline) {
      if (XPending(display_) == 0) {
        pollfd poller{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&poller, 1, 100);
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
      if (event.type != KeyPress && event.type != KeyRelease) continue;
      const KeySym keysym = XLookupKeysym(&event.xkey, 0);
      const char* name = XKeysymToString(keysym);
      keys.push_back((event.type == KeyPress ? "+" : "-") +
                     std::string(name != nullptr ? name : "NoSymbol"));
    }
    return keys;
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

}  // namespace kavro::host::testing
