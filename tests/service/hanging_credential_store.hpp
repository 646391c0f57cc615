#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/service/credential_store.hpp"

namespace kavro::service::testing {

// What a system credential store that stops answering shares with its test: every call is
// recorded as it comes in, then waits while the gate is shut (a keyring prompt nobody answers).
struct KeyringGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = true;
  bool refuseWrites = false;
  std::vector<std::string> calls;  // "get n", "set n=v", "remove n", in arrival order
  std::map<std::string, std::string> secrets;

  void setOpen(bool value) {
    {
      std::lock_guard lock(mutex);
      open = value;
    }
    changed.notify_all();
  }
  // Waits until `count` calls have come in; false after `limit`.
  bool waitForCalls(std::size_t count,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return calls.size() >= count; });
  }
  void setRefuseWrites(bool value) {
    std::lock_guard lock(mutex);
    refuseWrites = value;
  }
  std::vector<std::string> callList() {
    std::lock_guard lock(mutex);
    return calls;
  }
  std::map<std::string, std::string> secretList() {
    std::lock_guard lock(mutex);
    return secrets;
  }
};

class HangingCredentialStore final : public CredentialStore {
 public:
  explicit HangingCredentialStore(std::shared_ptr<KeyringGate> gate) : gate_(std::move(gate)) {}

  std::optional<std::string> get(std::string_view name) override {
    std::unique_lock lock = enter("get " + std::string(name));
    auto it = gate_->secrets.find(std::string(name));
    if (it == gate_->secrets.end()) return std::nullopt;
    return it->second;
  }
  bool set(std::string_view name, std::string_view secret) override {
    std::unique_lock lock = enter("set " + std::string(name) + "=" + std::string(secret));
    if (gate_->refuseWrites) return false;
    gate_->secrets.insert_or_assign(std::string(name), std::string(secret));
    return true;
  }
  void remove(std::string_view name) override {
    std::unique_lock lock = enter("remove " + std::string(name));
    gate_->secrets.erase(std::string(name));
  }
  [[nodiscard]] bool persistent() const override { return true; }

 private:
  std::unique_lock<std::mutex> enter(std::string call) {
    std::unique_lock lock(gate_->mutex);
    gate_->calls.push_back(std::move(call));
    gate_->changed.notify_all();
    gate_->changed.wait(lock, [this] { return gate_->open; });
    return lock;
  }

  std::shared_ptr<KeyringGate> gate_;
};

}  // namespace kavro::service::testing
