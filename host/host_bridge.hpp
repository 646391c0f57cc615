#pragma once

#include <atomic>
#include <memory>

#include "core/runtime/native_bridge.hpp"
#include "core/runtime/scheduler.hpp"
#include "host/command_dispatcher.hpp"
#include "host/platform/desktop_platform.hpp"

namespace kavro::host {

// The native commands as the core sees them: a call made on the core thread runs on the main
// thread (one at a time, through the command queue) and its reply is posted back to the core.
class HostBridge final : public runtime::NativeBridge {
 public:
  HostBridge(runtime::Scheduler& core, MainThread& main, CommandQueue& commands)
      : core_(core), main_(main), commands_(commands) {}
  ~HostBridge() override { close(); }

  void invoke(std::string_view command, Json args,
              std::function<void(runtime::NativeReply)> reply) override;

  // After this no further command starts (the window is gone).
  void close() { open_->store(false); }

 private:
  runtime::Scheduler& core_;
  MainThread& main_;
  CommandQueue& commands_;
  std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace kavro::host
