/*
 * Maps intent names to handlers and checks a message against the declared arguments before a
 * handler sees it. Features fill the table through add(); dispatch() then looks up the name,
 * checks the arguments, runs the handler and folds its result, refusal or exception into one
 * Outcome. Handlers read their arguments through IntentArgs, whose readers fall back to an empty
 * value instead of throwing. describe() lists the same table as JSON.
 */
#include "core/shell/app/intent_router.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/common/value.hpp"

namespace kavro::shell::app {
namespace {

// Both constants are handed out by reference (from IntentArgs::value() and into IntentArgs), so
// they need static lifetime.
const Json kNull = nullptr;
const Json kNoArgs = Json::object();

bool present(const Json* value) {
  return value != nullptr && !value->is_null();
}

bool hasType(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::kText:
      return value.is_string();
    case ArgType::kNumber:
      return value.is_number();
    case ArgType::kBool:
      return value.is_boolean();
    case ArgType::kTextOrNumber:
      return value.is_string() || value.is_number();
    case ArgType::kAny:
      return true;
  }
  // Reached only by a value outside the enum, which then fits no argument.
  return false;
}

// These words complete the sentence "argument 'x' must be ..." in a warning; describe() has its
// own shorter type names.
std::string_view typeWord(ArgType type) {
  switch (type) {
    case ArgType::kText:
      return "text";
    case ArgType::kNumber:
      return "a number";
    case ArgType::kBool:
      return "true or false";
    case ArgType::kTextOrNumber:
      return "text or a number";
    case ArgType::kAny:
      return "a value";
  }
  return "a value";
}

// What is wrong with the arguments for this table entry; empty when they fit.
std::string argumentFault(const std::vector<ArgShape>& shapes, const Json& args) {
  // Only declared arguments are looked at, so extra ones in the message pass unnoticed. The first
  // fault found ends the check.
  for (const ArgShape& shape : shapes) {
    const Json* value = common::field(args, shape.name);
    if (!present(value)) {
      if (shape.required) return "argument '" + std::string(shape.name) + "' is missing";
      continue;
    }
    if (!hasType(*value, shape.type)) {
      return "argument '" + std::string(shape.name) + "' must be " +
             std::string(typeWord(shape.type));
    }
    // get_ref needs a JSON string here, so `oneOf` belongs on kText arguments only, where
    // hasType() has already made sure of it.
    if (!shape.oneOf.empty()) {
      const std::string& text = value->get_ref<const std::string&>();
      if (std::ranges::find(shape.oneOf, text) == shape.oneOf.end()) {
        return "argument '" + std::string(shape.name) + "' has an unknown value";
      }
    }
  }
  return {};
}

}  // namespace

bool IntentArgs::has(std::string_view name) const {
  return present(common::field(args_, name));
}

std::string IntentArgs::text(std::string_view name) const {
  const Json* value = common::field(args_, name);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// An absent optional number reads as 0, the same as a given 0; a handler that must tell them apart
// asks has() first. flag() does the same with false.
double IntentArgs::number(std::string_view name) const {
  const Json* value = common::field(args_, name);
  return value && value->is_number() ? value->get<double>() : 0;
}

bool IntentArgs::flag(std::string_view name) const {
  const Json* value = common::field(args_, name);
  return value && value->is_boolean() && value->get<bool>();
}

const Json& IntentArgs::value(std::string_view name) const {
  const Json* value = common::field(args_, name);
  return value ? *value : kNull;
}

// The entry takes the owner set at this moment, so setOwner() has to come before the add() calls
// it is meant for. ArgShape keeps string_views, so the argument names and `oneOf` texts must live
// as long as the table.
void IntentRouter::add(std::string name, std::vector<ArgShape> args, IntentHandler handler) {
  if (!handler) throw std::logic_error("intent " + name + " has no handler");
  auto [it, inserted] =
      entries_.try_emplace(std::move(name), Entry{std::move(args), std::move(handler), owner_});
  // The earlier entry stays in place. The text uses it->first because `name` has been handed to
  // try_emplace and may be moved from.
  if (!inserted) throw std::logic_error("intent " + it->first + " is claimed twice");
}

IntentRouter::Outcome IntentRouter::dispatch(server::ClientId client, const Json& message) const {
  Outcome outcome;
  const Json* name = common::field(message, "name");
  if (!name || !name->is_string() || name->get_ref<const std::string&>().empty()) {
    outcome.warning = "Ignored an intent without a name.";
    return outcome;
  }
  const std::string& intent = name->get_ref<const std::string&>();
  auto found = entries_.find(intent);
  if (found == entries_.end()) {
    outcome.warning = "Ignored unknown intent " + intent + ".";
    return outcome;
  }
  const Json* args = common::field(message, "args");
  // Absent and null arguments both count as an empty object: an intent without required arguments
  // still runs, while one that needs "id" gets the warning "argument 'id' is missing".
  if (!present(args)) args = &kNoArgs;
  if (!args->is_object()) {
    outcome.warning = "Ignored intent " + intent + ": its arguments are not an object.";
    return outcome;
  }
  if (std::string fault = argumentFault(found->second.args, *args); !fault.empty()) {
    outcome.warning = "Ignored intent " + intent + ": " + fault + ".";
    return outcome;
  }
  // Set before the call, so a handler that throws still counts as handled.
  outcome.handled = true;
  try {
    // IntentArgs refers to the message's own JSON, so a handler that finishes its work later must
    // copy what it needs.
    IntentResult result = found->second.handler(IntentArgs(client, *args));
    outcome.changed = result.changed;
    // A refusal keeps `handled` true: the handler ran, it only turned the value down.
    if (!result.refused.empty()) {
      outcome.warning = "Ignored intent " + intent + ": " + result.refused + ".";
    }
  } catch (const std::exception& error) {
    // One failing handler must never take the core down; the view keeps what it shows.
    outcome.changed = true;
    // `changed` is true here because the handler may have altered state before it threw.
    outcome.warning = "Intent " + intent + " failed: " + error.what();
  }
  return outcome;
}

bool IntentRouter::knows(std::string_view name) const {
  return entries_.find(name) != entries_.end();
}

Json IntentRouter::describe() const {
  auto typeName = [](ArgType type) {
    switch (type) {
      case ArgType::kText:
        return "text";
      case ArgType::kNumber:
        return "number";
      case ArgType::kBool:
        return "bool";
      case ArgType::kTextOrNumber:
        return "textOrNumber";
      case ArgType::kAny:
        return "any";
    }
    return "any";
  };
  Json out = Json::array();
  // The map is sorted by name, so the order does not depend on which feature registered first.
  for (const auto& [name, entry] : entries_) {
    Json args = Json::array();
    for (const ArgShape& shape : entry.args) {
      Json arg = {
          {"name", shape.name}, {"type", typeName(shape.type)}, {"required", shape.required}};
      if (!shape.oneOf.empty()) arg["oneOf"] = shape.oneOf;
      args.push_back(std::move(arg));
    }
    out.push_back({{"name", name}, {"owner", entry.owner}, {"args", std::move(args)}});
  }
  return out;
}

}  // namespace kavro::shell::app
