#include "host/commands/keyboard_commands.hpp"

#include <string>

#include "host/keyboard/key_records.hpp"

namespace kavro::host {

runtime::NativeReply pressKey(std::string_view key, keyboard::KeyInjector& injector) {
  keyboard::KeyPlan plan = keyboard::buildKeyRecords(key);
  if (!plan.refusal.empty()) return replyRefusal(std::move(plan.refusal));
  if (!injector.inject(plan.records)) return replyRefusal(std::string(keyboard::kInputNotAccepted));
  return replyValue("Pressed " + std::string(key) + ".");
}

void addKeyboardCommands(CommandDispatcher& dispatcher, keyboard::KeyInjector& injector) {
  dispatcher.add("press_key", {"key"}, [&injector](const CommandArguments& args) {
    return pressKey(args.at("key"), injector);
  });
}

}  // namespace kavro::host
