#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/runtime/scheduler.hpp"

namespace kavro::service {

// The operating system's protected per-user secret store (session token, OBS password).
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  [[nodiscard]] virtual std::optional<std::string> get(std::string_view name) = 0;
  // False when the secret could not be stored (it then lives for this run only).
  virtual bool set(std::string_view name, std::string_view secret) = 0;
  virtual void remove(std::string_view name) = 0;
  // False for the in-memory fallback: secrets do not survive a restart.
  [[nodiscard]] virtual bool persistent() const = 0;
  // Called (on the core thread) when persistent() may have changed without a call of ours, for a
  // store that learns it later. The default store never does.
  virtual void setChangeListener(std::function<void()> listener) { (void)listener; }
};

// Secrets for this run only; used where no system store is reachable, and in tests.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> get(std::string_view name) override;
  bool set(std::string_view name, std::string_view secret) override;
  void remove(std::string_view name) override;
  [[nodiscard]] bool persistent() const override { return false; }

 private:
  std::map<std::string, std::string, std::less<>> secrets_;
};

// Runs a blocking store's calls on a thread of their own, one at a time in the order they were
// made, so a keyring prompt or a D-Bus call that never answers cannot hold the core thread. The
// core thread sees its own writes at once: a secret set is read back from memory while the
// system store has not answered, and a later write (or a clear) always lands after an earlier
// one. Only a name never written in this run is read from the system store, waiting for it (the
// stored session at start-up). Core thread only, apart from the store's own thread.
class QueuedCredentialStore final : public CredentialStore {
 public:
  using Opener = std::function<std::unique_ptr<CredentialStore>()>;
  // How long destruction waits for unanswered writes before leaving them to their thread.
  static constexpr std::chrono::milliseconds kShutdownWait{3000};

  // `open` runs on the store's thread: finding the system store may block as well.
  QueuedCredentialStore(runtime::Scheduler& core, Opener open);
  ~QueuedCredentialStore() override;
  QueuedCredentialStore(const QueuedCredentialStore&) = delete;
  QueuedCredentialStore& operator=(const QueuedCredentialStore&) = delete;

  std::optional<std::string> get(std::string_view name) override;
  // True while the system store keeps secrets; the write itself is answered later.
  bool set(std::string_view name, std::string_view secret) override;
  void remove(std::string_view name) override;
  // Optimistic until the system store was found or a write was refused: false when no system
  // store answered, or while a secret it refused lives in memory only.
  [[nodiscard]] bool persistent() const override;
  void setChangeListener(std::function<void()> listener) override;

  // Writes made that the system store has not answered yet.
  [[nodiscard]] std::size_t pendingWrites() const { return pending_; }

 private:
  struct Worker;
  void write(std::string_view name, std::optional<std::string> secret);
  void answered(const std::string& name, bool kept);
  void opened(bool persistent);

  std::shared_ptr<Worker> worker_;
  // What this run wrote or read, by name (empty: no secret); the system store follows it.
  std::map<std::string, std::optional<std::string>, std::less<>> known_;
  std::set<std::string, std::less<>> refused_;  // names whose last answered write was refused
  std::uint64_t sequence_ = 0;  // numbers the writes, so the queue can skip superseded ones
  std::size_t pending_ = 0;
  bool systemPersistent_ = true;
  std::function<void()> changed_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The system store when one answers (the Secret Service on Linux, the Windows credential
// store on Windows), else the in-memory fallback.
std::unique_ptr<CredentialStore> openCredentialStore();

}  // namespace kavro::service
