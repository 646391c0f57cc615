#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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
  // The overlay page's address for OBS, with the page's key.
  [[nodiscard]] std::string overlayUrl() const { return overlayUrl_; }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] bool portWasTaken() const { return portWasTaken_; }
  // The interface language stored for this data folder, as start() found it (Arabic when none).
  [[nodiscard]] i18n::Locale interfaceLocale() const { return interfaceLocale_; }
  // A fresh one-time way in for a browser (browser preview).
  std::string issueSessionLink();

  // Before start(): the run opens its own window in a browser (app mode), whose link carries a
  // capability of its own; only the page it leads to holds the native bridge. `onConnected` runs
  // (on the core thread) each time that page's control channel opens.
  void tieBridgeToWindow(std::function<void()> onConnected);
  // A fresh one-time link for that window.
  std::string issueWindowLink();
  // A notice from the host for the views' frame (a dictionary key and its placeholders). Any
  // thread.
  void showNotice(std::string key, std::map<std::string, std::string> params = {});

  runtime::Scheduler& scheduler() { return core_.scheduler(); }

 private:
  // Opens the store of `dir` (memory when the folder cannot be used), noting a wait for another
  // program; reportStorageOpen() then logs it, and a corrupt file moved aside.
  std::unique_ptr<store::KeyValueStore> openStore(const std::filesystem::path& dir);
  void reportStorageOpen();

  const AppDescription& description_;
  std::string secret_;
  std::string windowSecret_;  // empty unless the bridge is tied to the window
  std::function<void()> onWindowConnected_;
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
  std::string overlayUrl_;
  std::uint16_t port_ = 0;
  bool portWasTaken_ = false;
  bool started_ = false;
};

}  // namespace kavro::host
