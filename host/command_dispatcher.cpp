#include "host/command_dispatcher.hpp"

#include <exception>
#include <iostream>

namespace kavro::host {

runtime::NativeReply replyValue(Json value) {
  runtime::NativeReply reply;
  reply.ok = true;
  reply.value = std::move(value);
  return reply;
}

runtime::NativeReply replyRefusal(std::string refusal) {
  runtime::NativeReply reply;
  reply.refusal = std::move(refusal);
  return reply;
}

void CommandDispatcher::add(std::string name, std::vector<std::string> textArguments,
                            CommandHandler handler, bool meanwhile) {
  commands_[std::move(name)] = Entry{std::move(textArguments), std::move(handler), meanwhile};
}

bool CommandDispatcher::letsOthersRunMeanwhile(std::string_view name) const {
  auto it = commands_.find(name);
  return it != commands_.end() && it->second.meanwhile;
}

runtime::NativeReply CommandDispatcher::dispatch(std::string_view name, const Json& args) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    return replyRefusal("Unknown native command: " + std::string(name));
  }
  if (!args.is_null() && !args.is_object()) {
    return replyRefusal("Native command " + it->first + " takes an object of arguments.");
  }
  CommandArguments arguments;
  for (const std::string& argument : it->second.textArguments) {
    if (!args.is_object() || !args.contains(argument)) {
      return replyRefusal("Native command " + it->first + " is missing the argument " + argument +
                          ".");
    }
    const Json& member = args.at(argument);
    if (!member.is_string()) {
      return replyRefusal("Argument " + argument + " of native command " + it->first +
                          " must be a text.");
    }
    arguments.emplace(argument, member.get<std::string>());
  }
  try {
    return it->second.handler(arguments);
  } catch (const std::exception& error) {
    return replyRefusal(error.what());
  } catch (...) {
    return replyRefusal("Native command " + it->first + " failed.");
  }
}

void CommandQueue::submit(std::string name, Json args,
                          std::function<void(runtime::NativeReply)> done) {
  pending_.push_back(Pending{std::move(name), std::move(args), std::move(done)});
  if (running_) return;
  running_ = true;
  while (!pending_.empty()) {
    Pending job = std::move(pending_.front());
    pending_.pop_front();
    // While such a command waits, calls that arrive run at once (inside its wait).
    const bool meanwhile = dispatcher_.letsOthersRunMeanwhile(job.name);
    if (meanwhile) running_ = false;
    runtime::NativeReply reply = dispatcher_.dispatch(job.name, job.args);
    if (meanwhile) running_ = true;
    if (!job.done) continue;
    try {
      job.done(std::move(reply));
    } catch (const std::exception& error) {
      // A failed delivery must not wedge the queue for every later command.
      std::cerr << "kavro-desktop: delivering the reply of " << job.name
                << " failed: " << error.what() << '\n';
    }
  }
  running_ = false;
}

}  // namespace kavro::host
