#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/keyboard/key_injector.hpp"

struct _XDisplay;

namespace kavro::host::keyboard {

// The X keysym that a Windows virtual-key code stands for (the unshifted symbol of the key:
// PLUS is "equal", F13 is "F13"); 0 for codes a key text never produces.
unsigned long keysymForVirtualKey(std::uint16_t virtualKey);

// Key injection through the XTEST extension on its own X connection, opened on first use and
// kept (a failed open is retried at the next call). Every record's keycode is resolved before
// the first event is sent, so a key that cannot be typed refuses the whole batch.
//
// A keysym with no keycode in the current keyboard map (F13-F24 on a default PC map) borrows a
// spare keycode: one with no symbols at all, bound with XChangeKeyboardMapping. The binding is
// kept until the injector closes (then undone), not undone after each press: clients translate a
// keycode with the map of the moment they read the event, so undoing it at once would race them.
// Single-threaded: use one injector from one thread.
class X11KeyInjector final : public KeyInjector {
 public:
  // `displayName` empty: the display of the DISPLAY variable.
  explicit X11KeyInjector(std::string displayName = {});
  ~X11KeyInjector() override;
  X11KeyInjector(const X11KeyInjector&) = delete;
  X11KeyInjector& operator=(const X11KeyInjector&) = delete;

  bool inject(std::span<const KeyRecord> records) override;

  // Why the last inject() returned false (for logs and tests); empty after a success.
  [[nodiscard]] const std::string& lastFailure() const { return lastFailure_; }

 private:
  bool connect();
  void readPendingEvents();
  // The keycode that types `keysym`, borrowing a spare one if needed; 0 when there is none.
  unsigned keycodeFor(unsigned long keysym);
  unsigned borrowKeycode(unsigned long keysym);
  bool fail(std::string why);

  std::string displayName_;
  _XDisplay* display_ = nullptr;
  std::vector<std::pair<unsigned long, unsigned>> borrowed_;  // keysym, keycode
  std::vector<unsigned> keycodes_;                            // reused between calls
  std::string lastFailure_;
};

}  // namespace kavro::host::keyboard
