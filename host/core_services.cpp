#include "host/core_services.hpp"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "core/common/paths.hpp"
#include "core/records/log_store.hpp"
#include "core/server/loopback_server.hpp"
#include "core/server/temporary_media.hpp"
#include "core/service/device.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "host/builtin_listener.hpp"

#ifdef KAVRO_HAVE_SHELL_APP
#include "core/obs/obs_client.hpp"
#include "core/outputs/media_link.hpp"
#include "core/shell/app/application.hpp"
#include "core/shell/app/overlay_relay.hpp"
#endif

namespace kavro::host {

CoreServices::CoreServices(const AppDescription& description)
    : description_(description), secret_(server::generateSessionSecret()) {}

CoreServices::~CoreServices() {
  stop();
}

void CoreServices::start(runtime::NativeBridge* bridge) {
  if (started_) return;
  started_ = true;
  core_.start();
  core_.invoke([this, bridge] {
    auto& scheduler = core_.scheduler();
    store_ = openStore(store::defaultDataDir());
    store::KeyValueStore* keyValues = store_.get();
    // Read as the application reads it, so the terminal speaks the interface's language.
    if (store_->get(store::keys::kLocale) == "en") interfaceLocale_ = i18n::Locale::kEn;
    logs_ = std::make_unique<records::LogStore>(
        *store_, scheduler, [keyValues] { return service::getDeviceId(*keyValues); });
    removeErrorHooks_ = records::installErrorHooks(scheduler, *logs_);
    reportStorageOpen();

    server::ServerOptions options;
    options.sessionSecret = secret_;
#ifdef KAVRO_HAVE_SHELL_APP
    options.overlayKey = shell::app::OverlayRelay::pageKey(*store_);
#else
    options.overlayKey = server::generateSessionSecret();
#endif
    const std::string overlayKey = options.overlayKey;
    options.windowSecret = windowSecret_;
    options.onWindowConnected = onWindowConnected_;
    options.bundle = description_.bundle;
    options.serviceOrigin = description_.serviceOrigin;
    server_ = std::make_unique<server::LoopbackServer>(core_.context(), scheduler, options);
    server_->start();
    origin_ = server_->origin();
    port_ = server_->port();
    portWasTaken_ = server_->portWasTaken();

    // Only the address with the key gets sound: it is what the OBS page shows and sets up.
    overlayUrl_ = origin_ + "/?overlay=1&key=" + overlayKey;
    const std::string overlayUrl = overlayUrl_;
#ifdef KAVRO_HAVE_SHELL_APP
    auto obsClient = std::make_shared<obs::ObsClient>(core_.context(), scheduler);
    obsClient_ = obsClient;
    auto application = std::make_shared<shell::app::Application>(
        scheduler, *store_, *logs_, server_->sender(), bridge, overlayUrl);
    shell::app::ServiceDeps deps;
    deps.obs = obsClient.get();
    // Local files referenced by overlays and rules reach the views and OBS as /media/<id> links.
    server::LoopbackServer* server = server_.get();
    deps.linkMedia = [server](std::string_view reference) {
      return outputs::linkMediaReference(reference, [server](const std::filesystem::path& file) {
        return server->mediaUrl(server->media().registerFile(file));
      });
    };
    // Speech rendered for the overlay page: files of a folder only the user may enter, in the
    // data folder (what a killed run left there goes now), each served to the keyed page.
    auto clips = std::make_shared<server::TemporaryMedia>(scheduler, server->media(),
                                                          store::defaultDataDir() / "speech-clips");
    deps.clipFile = [clips](std::string_view extension) { return clips->reserve(extension); };
    deps.serveClip = [server, clips, overlayKey](const std::filesystem::path& file,
                                                 std::int64_t lifeMs) {
      std::string id = clips->adopt(file, lifeMs);
      return id.empty() ? std::string() : server->mediaUrl(id) + "?key=" + overlayKey;
    };
    deps.dropClip = [clips](const std::string& url) {
      const std::size_t start = url.find("/media/");
      if (start == std::string::npos) return;
      const std::size_t end = url.find('?', start);
      clips->remove(url.substr(start + 7, end == std::string::npos ? end : end - start - 7));
    };
    deps.settingsHistory = store::defaultDataDir() / "settings-backups";
    application->attachService(deps);
    server_->setListener(application.get());
    application_ = application;
    application->start();
#else
    auto listener = std::make_shared<BuiltinListener>(
        server_->sender(), description_.identity.version, bridge != nullptr, overlayUrl);
    server_->setListener(listener.get());
    application_ = listener;
#endif
  });
}

std::unique_ptr<store::KeyValueStore> CoreServices::openStore(const std::filesystem::path& dir) {
  // As store::openDefaultStore, but what the terminal says while another program holds the file
  // is kept for the creator's log once the app is up.
  store::SqliteStore::OpenOptions options;
  options.onBusy = [this, dir](const std::string& holders, const std::string& error) {
    std::fprintf(stderr,
                 "kavro: local storage %s is in use by another program (%s; %s). Waiting until "
                 "it is released: close that program to continue. Nothing is lost.\n",
                 common::pathToUtf8(dir / "storage.sqlite3").c_str(),
                 holders.empty() ? "not found" : holders.c_str(), error.c_str());
    storageHolders_ = holders;
  };
  try {
    std::filesystem::create_directories(dir);
    auto opened = store::SqliteStore::open(dir / "storage.sqlite3", options);
    if (storageHolders_) std::fprintf(stderr, "kavro: local storage is free again; starting\n");
    recoveredFrom_ = opened->recoveredFrom();
    return opened;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavro: %s; settings will not survive a restart\n", e.what());
    return std::make_unique<store::MemoryStore>();
  }
}

void CoreServices::reportStorageOpen() {
  // What the terminal said while the store opened, also where the creator looks: the logs.
  try {
    if (storageHolders_) {
      std::string who =
          storageHolders_->empty() ? std::string("another program") : *storageHolders_;
      logs_->writeLog("warning", "storage",
                      "Local storage was in use by " + who +
                          "; the app waited until it was released. Nothing was lost.");
    }
    if (recoveredFrom_) {
      logs_->writeLog("error", "storage",
                      "Local storage was corrupt; it was moved aside and the app started fresh.",
                      Json{{"movedTo", recoveredFrom_->string()}});
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kavro: storage note not logged: %s\n", error.what());
  }
}

std::string CoreServices::issueSessionLink() {
  return core_.invoke([this] { return server_->issueSessionLink(); });
}

void CoreServices::tieBridgeToWindow(std::function<void()> onConnected) {
  windowSecret_ = server::generateSessionSecret();
  onWindowConnected_ = std::move(onConnected);
}

std::string CoreServices::issueWindowLink() {
  return core_.invoke([this] { return server_->issueWindowLink(); });
}

void CoreServices::showNotice(std::string key, std::map<std::string, std::string> params) {
#ifdef KAVRO_HAVE_SHELL_APP
  core_.scheduler().post([this, key = std::move(key), params = std::move(params)]() mutable {
    if (auto* application = static_cast<shell::app::Application*>(application_.get())) {
      i18n::LocalText text(std::move(key));
      for (const auto& [name, value] : params) text.value(name, value);
      application->setErrorNotice(std::move(text));
    }
  });
#else
  (void)key;
  (void)params;
#endif
}

void CoreServices::stop() {
  if (!started_) return;
  started_ = false;
  core_.invoke([this] {
    if (server_) server_->setListener(nullptr);
    application_.reset();
    obsClient_.reset();
    server_.reset();
    if (removeErrorHooks_) removeErrorHooks_();
    logs_.reset();
    store_.reset();
  });
  core_.stop();
}

}  // namespace kavro::host
