#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/i18n/localisation.hpp"
#include "core/runtime/core_thread.hpp"
#include "core/runtime/native_bridge.hpp"
#include "host/description.hpp"

namespace kavro::store {
class KeyValueStore;
}
namespace kavro::records {
class LogStore;
}
namespace kavro::server {
class LoopbackServer;
class ControlListener;
}  // namespace kavro::server

namespace kavro::host {

// The runtime core of one run: the core thread, the store, the log store, the loopback server and
// the application listening on it. Built and torn down on the core thread.
class CoreServices {
 public:
  explicit CoreServices(const AppDescription& description);
  ~CoreServices();
  CoreServices(const CoreServices&) = delete;
  CoreServices& operator=(const CoreServices&) = delete;

  // Starts the core thread, opens the store, binds the server and starts the application.
  // `bridge` is nullptr in headless runs. Throws when the server cannot listen.
  void start(runtime::NativeBridge* bridge);
  // Stops the application and the server, then the core thread. Safe to call twice.
  void stop();

  [[nodiscard]] const std::string& sessionSecret() const { return secret_; }
  [[nodiscard]] std::string origin() const { return origin_; }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] bool portWasTaken() const { return portWasTaken_; }
  // The interface language stored for this data folder, as start() found it (Arabic when none).
  [[nodiscard]] i18n::Locale interfaceLocale() const { return interfaceLocale_; }
  // A fresh one-time way in for a browser (browser preview).
  std::string issueSessionLink();

  runtime::Scheduler& scheduler() { return core_.scheduler(); }

 private:
  // Opens the store of `dir` (memory when the folder cannot be used), noting a wait for another
  // program; reportStorageOpen() then logs it, and a corrupt file moved aside.
  std::unique_ptr<store::KeyValueStore> openStore(const std::filesystem::path& dir);
  void reportStorageOpen();

  const AppDescription& description_;
  std::string secret_;
  runtime::CoreThread core_;
  std::unique_ptr<store::KeyValueStore> store_;
  i18n::Locale interfaceLocale_ = i18n::Locale::kAr;
  std::optional<std::string> storageHolders_;  // set when the store had to wait
  std::optional<std::filesystem::path> recoveredFrom_;
  std::unique_ptr<records::LogStore> logs_;
  std::function<void()> removeErrorHooks_;
  std::unique_ptr<server::LoopbackServer> server_;
  std::shared_ptr<void> obsClient_;    // outlives the application that drives it
  std::shared_ptr<void> application_;  // the listener (the shell's application or the built-in one)
  std::string origin_;
  std::uint16_t port_ = 0;
  bool portWasTaken_ = false;
  bool started_ = false;
};

}  // namespace kavro::host
