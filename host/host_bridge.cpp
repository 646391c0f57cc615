/*
 * Passes each command to the main thread's queue and posts its reply back to the core; a step that
 * finds the bridge closed drops the call without replying.
 */
#include "host/host_bridge.hpp"

namespace kavro::host {

void HostBridge::invoke(std::string_view command, Json args,
                        std::function<void(runtime::NativeReply)> reply) {
  // Each task shares the flag, so it can be tested before `this` is used.
  auto open = open_;
  main_.post([this, open, name = std::string(command), args = std::move(args),
              reply = std::move(reply)]() mutable {
    if (!open->load()) return;
    commands_.submit(std::move(name), std::move(args),
                     [this, open, reply = std::move(reply)](runtime::NativeReply result) mutable {
                       if (!open->load()) return;
                       core_.post([reply = std::move(reply), result = std::move(result)]() mutable {
                         reply(std::move(result));
                       });
                     });
  });
}

}  // namespace kavro::host
