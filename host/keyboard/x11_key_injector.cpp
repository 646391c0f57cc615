/*
 * Types key events into an X server by faking them with the XTEST extension. inject() opens the
 * connection if needed, reads pending events, turns each virtual-key code into a keysym and then a
 * keycode, and sends presses and releases only once the whole batch has resolved. A keysym missing
 * from the keyboard map is bound to an empty keycode, which is remembered in borrowed_ and given
 * back by the destructor. X reports errors asynchronously, so requests whose refusal matters run
 * under an ErrorTrap and are followed by a sync.
 */
#include "host/keyboard/x11_key_injector.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>

namespace kavro::host::keyboard {
namespace {

// Xlib reports protocol errors through one process-wide handler; while a trap is set, errors on
// our own connection are recorded instead of ending the process, and other connections' errors
// (the window toolkit's) still go to the handler that was there before.
std::atomic<Display*> gTrappedDisplay{nullptr};
std::atomic<int> gTrappedError{0};
XErrorHandler gPreviousHandler = nullptr;

int recordError(Display* display, XErrorEvent* event) {
  if (display == gTrappedDisplay.load()) {
    gTrappedError.store(event->error_code);
    return 0;
  }
  return gPreviousHandler != nullptr ? gPreviousHandler(display, event) : 0;
}

// Owns the process-wide handler for one display while it lives. Traps must not nest: a second one
// would save recordError itself as the previous handler, which would then call itself for another
// display's errors, so inject() closes its first trap before it opens the next.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) {
    gTrappedDisplay.store(display);
    gTrappedError.store(0);
    gPreviousHandler = XSetErrorHandler(recordError);
  }
  ~ErrorTrap() {
    XSetErrorHandler(gPreviousHandler);
    gTrappedDisplay.store(nullptr);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits until the server has handled every request sent so far; the first error code, or 0.
  int sync(Display* display) {
    XSync(display, False);
    return gTrappedError.load();
  }
};

}  // namespace

unsigned long keysymForVirtualKey(std::uint16_t virtualKey) {
  // These three ranges map by offset because both sides are consecutive: 'C' (0x43) gives XK_a +
  // 2, which is XK_c, and 0x7C gives XK_F1 + 12, which is XK_F13.
  if (virtualKey >= '0' && virtualKey <= '9') return XK_0 + (virtualKey - '0');
  if (virtualKey >= 'A' && virtualKey <= 'Z') return XK_a + (virtualKey - 'A');
  if (virtualKey >= 0x70 && virtualKey <= 0x87) return XK_F1 + (virtualKey - 0x70);
  switch (virtualKey) {
    case 0x08:
      return XK_BackSpace;
    case 0x09:
      return XK_Tab;
    case 0x0D:
      return XK_Return;
    case 0x10:
      return XK_Shift_L;
    case 0x11:
      return XK_Control_L;
    case 0x12:
      return XK_Alt_L;
    case 0x13:
      return XK_Pause;
    case 0x14:
      return XK_Caps_Lock;
    case 0x1B:
      return XK_Escape;
    case 0x20:
      return XK_space;
    case 0x21:
      return XK_Prior;
    case 0x22:
      return XK_Next;
    case 0x23:
      return XK_End;
    case 0x24:
      return XK_Home;
    case 0x25:
      return XK_Left;
    case 0x26:
      return XK_Up;
    case 0x27:
      return XK_Right;
    case 0x28:
      return XK_Down;
    case 0x2C:
      return XK_Print;
    case 0x2D:
      return XK_Insert;
    case 0x2E:
      return XK_Delete;
    case 0x5B:
      return XK_Super_L;
    case 0x90:
      return XK_Num_Lock;
    case 0x91:
      return XK_Scroll_Lock;
    case 0xBA:
      return XK_semicolon;
    case 0xBB:
      return XK_equal;
    case 0xBC:
      return XK_comma;
    case 0xBD:
      return XK_minus;
    case 0xBE:
      return XK_period;
    case 0xBF:
      return XK_slash;
    case 0xC0:
      return XK_grave;
    case 0xDB:
      return XK_bracketleft;
    case 0xDC:
      return XK_backslash;
    case 0xDD:
      return XK_bracketright;
    case 0xDE:
      return XK_apostrophe;
    default:
      return 0;
  }
}

X11KeyInjector::X11KeyInjector(std::string displayName) : displayName_(std::move(displayName)) {}

X11KeyInjector::~X11KeyInjector() {
  if (display_ == nullptr) return;
  // Give back the borrowed keycodes that still carry what we bound to them.
  if (!borrowed_.empty()) {
    // Xlib's default handler ends the process on a protocol error, so the cleanup is trapped as
    // well.
    ErrorTrap trap(display_);
    for (const auto& [keysym, keycode] : borrowed_) {
      int perKeycode = 0;
      KeySym* current =
          XGetKeyboardMapping(display_, static_cast<KeyCode>(keycode), 1, &perKeycode);
      // Another client may have rebound the keycode since, so it is cleared only while its first
      // symbol is the one bound here. The comparison has to come before XFree releases the list.
      const bool stillOurs = current != nullptr && perKeycode > 0 && current[0] == keysym;
      if (current != nullptr) XFree(current);
      if (!stillOurs) continue;
      KeySym nothing = NoSymbol;
      XChangeKeyboardMapping(display_, static_cast<int>(keycode), 1, &nothing, 1);
    }
    trap.sync(display_);
  }
  XCloseDisplay(display_);
}

bool X11KeyInjector::fail(std::string why) {
  lastFailure_ = std::move(why);
  return false;
}

bool X11KeyInjector::connect() {
  if (display_ != nullptr) return true;
  display_ = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
  if (display_ == nullptr) return false;
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  // A display without XTEST is closed again and display_ reset, so between calls a non-null
  // display_ means that the extension is there, and the next inject() can try afresh.
  if (XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor) == False) {
    XCloseDisplay(display_);
    display_ = nullptr;
    return false;
  }
  return true;
}

// Every client receives keyboard-map changes whether it asked or not; reading them keeps the
// connection's queue from growing and its keycode cache current.
void X11KeyInjector::readPendingEvents() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
  }
}

unsigned X11KeyInjector::keycodeFor(unsigned long keysym) {
  // Looks in Xlib's cached map, which may lag behind the server; 0 means that no keycode carries
  // the keysym there.
  if (const KeyCode keycode = XKeysymToKeycode(display_, keysym); keycode != 0) return keycode;
  return borrowKeycode(keysym);
}

unsigned X11KeyInjector::borrowKeycode(unsigned long keysym) {
  int minKeycode = 0;
  int maxKeycode = 0;
  XDisplayKeycodes(display_, &minKeycode, &maxKeycode);
  int perKeycode = 0;
  const int count = maxKeycode - minKeycode + 1;
  KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(minKeycode), count, &perKeycode);
  if (map == nullptr) return 0;
  // The map is one flat array with perKeycode symbols for each keycode: with minKeycode 8 and
  // perKeycode 7, keycode 10 owns elements 14 to 20.
  auto symbolsOf = [&](int keycode) {
    return std::span<const KeySym>(
        map + static_cast<std::ptrdiff_t>(keycode - minKeycode) * perKeycode,
        static_cast<std::size_t>(perKeycode));
  };
  // This map was just read from the server, so it shows a binding that the cache still lacks: when
  // a batch presses and releases F13, the press borrows a keycode and the release finds it here
  // instead of taking a second one.
  unsigned found = 0;
  // Already bound (by an earlier call whose change this connection has not read back yet)?
  for (int keycode = minKeycode; keycode <= maxKeycode && found == 0; ++keycode) {
    for (KeySym symbol : symbolsOf(keycode)) {
      if (symbol == keysym) found = static_cast<unsigned>(keycode);
    }
  }
  // Otherwise the highest keycode without symbols: the least likely to be a real key.
  unsigned spare = 0;
  for (int keycode = maxKeycode; keycode >= minKeycode && found == 0 && spare == 0; --keycode) {
    bool empty = true;
    for (KeySym symbol : symbolsOf(keycode)) empty = empty && symbol == NoSymbol;
    if (empty) spare = static_cast<unsigned>(keycode);
  }
  XFree(map);
  if (found != 0) return found;
  if (spare == 0) return 0;
  KeySym symbols[1] = {keysym};
  XChangeKeyboardMapping(display_, static_cast<int>(spare), 1, symbols, 1);
  // Noted before the server has answered; inject() drops the entry again if the change is refused.
  borrowed_.emplace_back(keysym, spare);
  return spare;
}

bool X11KeyInjector::inject(std::span<const KeyRecord> records) {
  lastFailure_.clear();
  if (!connect()) {
    const char* name = XDisplayName(displayName_.empty() ? nullptr : displayName_.c_str());
    return fail(std::string("no X display with the XTEST extension at \"") + name + "\"");
  }
  readPendingEvents();

  // Resolve everything first: a key that cannot be typed must stop the batch before any press.
  keycodes_.clear();
  const std::size_t borrowedBefore = borrowed_.size();
  {
    ErrorTrap trap(display_);
    for (const KeyRecord& record : records) {
      const unsigned long keysym = keysymForVirtualKey(record.virtualKey);
      if (keysym == 0)
        return fail("no keysym for virtual-key code " + std::to_string(record.virtualKey));
      const unsigned keycode = keycodeFor(keysym);
      if (keycode == 0) {
        return fail(std::string("no keycode and no spare keycode for ") + XKeysymToString(keysym));
      }
      keycodes_.push_back(keycode);
    }
    // A map change has no reply, so a refusal shows only after a sync. The round trip is skipped
    // when this batch borrowed nothing.
    if (borrowed_.size() != borrowedBefore && trap.sync(display_) != 0) {
      borrowed_.resize(borrowedBefore);
      return fail("the X server refused the keyboard map change");
    }
  }

  ErrorTrap trap(display_);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // keycodes_ runs parallel to records. The third argument says "is a press", hence the
    // inversion, and the last one is a delay in milliseconds, where CurrentTime is 0: no delay.
    if (XTestFakeKeyEvent(display_, keycodes_[i], records[i].release ? False : True, CurrentTime) ==
        0) {
      return fail("XTEST did not take a key event");
    }
  }
  // The events may still sit in Xlib's output buffer; the sync sends them and collects any
  // refusal.
  if (trap.sync(display_) != 0) return fail("the X server refused a key event");
  return true;
}

// Built on the first call without opening a connection; its destructor runs at normal program exit
// and gives the borrowed keycodes back.
KeyInjector& systemKeyInjector() {
  static X11KeyInjector injector;
  return injector;
}

}  // namespace kavro::host::keyboard
