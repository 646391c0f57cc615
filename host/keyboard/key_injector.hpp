#pragma once

#include <span>

#include "host/keyboard/key_records.hpp"

namespace kavro::host::keyboard {

// Places key records into the system's input stream for whatever window has the keyboard focus.
// Called on the window's thread, one call at a time.
class KeyInjector {
 public:
  virtual ~KeyInjector() = default;
  // Sends all records as one batch, with no other input between them. False when the system
  // did not take every record; the caller neither retries nor sends compensating releases.
  virtual bool inject(std::span<const KeyRecord> records) = 0;
};

// The injector of the platform this program was built for (XTest on Linux/X11, SendInput on
// Windows). Created on first use and kept for the life of the process.
KeyInjector& systemKeyInjector();

}  // namespace kavro::host::keyboard
