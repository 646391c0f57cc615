#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/server/control.hpp"

namespace kavro::shell::app {

// How an effect ended in the view, or why it did not.
struct EffectOutcome {
  bool ok = false;
  std::string message;
  Json value;
  bool timedOut = false;
};

// Effects are work the core asks a view to do (play, speak, scroll, open a window). Each one that
// someone waits for gets an id and a time limit, so a view that is lost or never answers can
// never stall its caller.
class EffectRegistry {
 public:
  using Callback = std::function<void(const EffectOutcome&)>;

  EffectRegistry(runtime::Scheduler& scheduler, server::ControlSender& sender);
  ~EffectRegistry();
  EffectRegistry(const EffectRegistry&) = delete;
  EffectRegistry& operator=(const EffectRegistry&) = delete;

  // Sends {"type":"effect"} to the client and returns its id. With a callback, the effect waits
  // for the client's effectDone, its closing or the time limit, whichever comes first; the
  // callback runs exactly once. Without one, the answer is not waited for.
  std::string request(server::ClientId client, std::string_view effect, Json args,
                      std::int64_t timeoutMs = 0, Callback done = {});

  // An effectDone message from `client`. False when no effect of that client waits for this id.
  bool complete(server::ClientId client, const Json& message);

  // Ends every effect waiting on the client as failed.
  void clientClosed(server::ClientId client);

  [[nodiscard]] std::size_t waiting() const { return pending_.size(); }

 private:
  struct Pending {
    server::ClientId client = 0;
    Callback done;
    runtime::Timer timer;
  };
  void finish(const std::string& id, EffectOutcome outcome);

  runtime::Scheduler& scheduler_;
  server::ControlSender& sender_;
  std::map<std::string, Pending, std::less<>> pending_;
  std::uint64_t nextId_ = 1;
};

}  // namespace kavro::shell::app
