#pragma once

#include <string_view>

#include "core/runtime/native_bridge.hpp"
#include "host/command_dispatcher.hpp"
#include "host/keyboard/key_injector.hpp"

namespace kavro::host {

// Builds the records of `key` and injects them in one batch: "Pressed {key}." with the argument
// exactly as received, or the refusal (nothing is pressed when the text is refused).
// With `scanCodes` the records carry the keys' hardware scan codes (scan_codes.hpp).
runtime::NativeReply pressKey(std::string_view key, keyboard::KeyInjector& injector,
                              bool scanCodes = false);

// `press_key`. The injector must outlive the dispatcher.
void addKeyboardCommands(CommandDispatcher& dispatcher, keyboard::KeyInjector& injector);

}  // namespace kavro::host
