#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/runtime/native_bridge.hpp"

namespace kavro::host {

// The text arguments a command receives, by argument name, already checked.
using CommandArguments = std::map<std::string, std::string, std::less<>>;
using CommandHandler = std::function<runtime::NativeReply(const CommandArguments&)>;

runtime::NativeReply replyValue(Json value);
runtime::NativeReply replyRefusal(std::string refusal);

// The named native commands: one table from command name to its text arguments and handler.
// Each category of commands adds its entries at start-up (commands/*.cpp).
class CommandDispatcher {
 public:
  // `textArguments` in the order they are read: the first missing or non-text one decides the
  // refusal.
  // `meanwhile`: the command spends long waiting (a download) with the event loop running, and
  // other commands may run during it instead of waiting behind it (see CommandQueue).
  void add(std::string name, std::vector<std::string> textArguments, CommandHandler handler,
           bool meanwhile = false);

  // Refuses unknown names and missing or non-text arguments before any command code runs; a
  // command that throws is refused with the exception's text. Members the command does not take
  // are ignored; absent or null `args` count as no arguments.
  [[nodiscard]] runtime::NativeReply dispatch(std::string_view name, const Json& args) const;

  [[nodiscard]] bool has(std::string_view name) const { return commands_.contains(name); }
  [[nodiscard]] bool letsOthersRunMeanwhile(std::string_view name) const;

 private:
  struct Entry {
    std::vector<std::string> textArguments;
    CommandHandler handler;
    bool meanwhile = false;
  };
  std::map<std::string, Entry, std::less<>> commands_;
};

// Runs commands one at a time on the main thread: a call that arrives while another runs (a file
// dialog spins its own event loop) waits behind it instead of running inside it, unless that
// other one lets others run meanwhile (a download: key presses must not wait minutes for it).
class CommandQueue {
 public:
  explicit CommandQueue(const CommandDispatcher& dispatcher) : dispatcher_(dispatcher) {}

  void submit(std::string name, Json args, std::function<void(runtime::NativeReply)> done);

 private:
  struct Pending {
    std::string name;
    Json args;
    std::function<void(runtime::NativeReply)> done;
  };
  const CommandDispatcher& dispatcher_;
  std::deque<Pending> pending_;
  bool running_ = false;
};

}  // namespace kavro::host
