#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/server/control.hpp"

namespace kavro::shell::app {

// What one intent handler did.
struct IntentResult {
  // The view shows something new: the application pushes it.
  bool changed = true;
  // Non-empty: the arguments had the right shape but a value that means nothing here (an unknown
  // simulator field, a scene that is not listed). The router logs it like a bad argument.
  std::string refused;

  static IntentResult done() { return {}; }
  static IntentResult unchanged() { return {false, {}}; }
  static IntentResult refuse(std::string why) { return {false, std::move(why)}; }
};

// The JSON type an intent argument must have.
enum class ArgType {
  kText,
  kNumber,
  kBool,
  kTextOrNumber,  // a typed number field sends either
  kAny,           // the handler reads the value itself (it still must be present when required)
};

// One argument of an intent. An optional argument may be absent or null; a required one must be
// present and not null. `oneOf` limits a text argument to the listed values.
struct ArgShape {
  std::string_view name;
  ArgType type = ArgType::kText;
  bool required = true;
  std::vector<std::string_view> oneOf = {};
};

// The checked arguments a handler gets. Readers of declared arguments never fail: the router has
// checked presence and type before the handler runs.
class IntentArgs {
 public:
  IntentArgs(server::ClientId client, const Json& args) : client_(client), args_(args) {}

  // The view that sent the intent.
  [[nodiscard]] server::ClientId client() const { return client_; }
  // Whether an optional argument was given (present and not null).
  [[nodiscard]] bool has(std::string_view name) const;
  // A text argument; empty text for an absent optional one.
  [[nodiscard]] std::string text(std::string_view name) const;
  [[nodiscard]] double number(std::string_view name) const;
  [[nodiscard]] bool flag(std::string_view name) const;
  // Any argument as it came; null when absent.
  [[nodiscard]] const Json& value(std::string_view name) const;

 private:
  server::ClientId client_;
  const Json& args_;
};

using IntentHandler = std::function<IntentResult(const IntentArgs&)>;

// Registers a feature's intents with the router.
class IntentTable {
 public:
  virtual ~IntentTable() = default;
  // One intent: its name, the arguments it needs and its handler. A name is claimed once.
  virtual void add(std::string name, std::vector<ArgShape> args, IntentHandler handler) = 0;
};

// The one way from a view's intent to a feature: a table from intent name to its handler and the
// arguments it needs. Arguments are checked before the handler runs; an unknown intent or a bad
// argument never reaches a handler and comes back as one warning text.
class IntentRouter final : public IntentTable {
 public:
  struct Outcome {
    bool handled = false;  // a handler ran (whatever it answered)
    bool changed = false;  // the view needs a push
    std::string warning;   // non-empty: what was wrong, for the log
  };

  // Throws std::logic_error when the name is already claimed: two owners of one intent is a
  // wiring fault, found at start.
  void add(std::string name, std::vector<ArgShape> args, IntentHandler handler) override;

  // Runs the intent message {type:"intent", name, args}. A handler that throws counts as
  // handled, with its failure as the warning.
  [[nodiscard]] Outcome dispatch(server::ClientId client, const Json& message) const;

  [[nodiscard]] bool knows(std::string_view name) const;
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

  // Who adds the intents from now on (a page id, "shell"); said in describe().
  void setOwner(std::string owner) { owner_ = std::move(owner); }
  // Every intent in name order: {"name", "owner", "args": [{"name", "type", "required"[,
  // "oneOf"]}]}, so the whole table can be reviewed in one place (the tests keep it as a file).
  [[nodiscard]] Json describe() const;

 private:
  struct Entry {
    std::vector<ArgShape> args;
    IntentHandler handler;
    std::string owner;
  };
  std::string owner_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace kavro::shell::app
