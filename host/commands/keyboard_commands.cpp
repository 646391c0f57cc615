#include "host/commands/keyboard_commands.hpp"

#include <string>

#include "host/keyboard/key_records.hpp"
#include "host/keyboard/scan_codes.hpp"

namespace kavro::host {

runtime::NativeReply pressKey(std::string_view key, keyboard::KeyInjector& injector,
                              bool scanCodes) {
  keyboard::KeyPlan plan = keyboard::buildKeyRecords(key);
  if (!plan.refusal.empty()) return replyRefusal(std::move(plan.refusal));
  if (scanCodes) keyboard::useScanCodes(plan);
  if (!injector.inject(plan.records)) return replyRefusal(std::string(keyboard::kInputNotAccepted));
  return replyValue("Pressed " + std::string(key) + ".");
}

void addKeyboardCommands(CommandDispatcher& dispatcher, keyboard::KeyInjector& injector) {
  dispatcher.add("press_key", {"key"}, [&injector](const CommandArguments& args) {
    return pressKey(args.at("key"), injector, false);
  });
  // The same keys as hardware scan codes, for games that ignore virtual keys. XTest sends
  // hardware keycodes anyway, so on Linux the two are alike.
  dispatcher.add("press_key_scancodes", {"key"}, [&injector](const CommandArguments& args) {
    return pressKey(args.at("key"), injector, true);
  });
}

}  // namespace kavro::host
