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
#include "core/store/store.hpp"
#include "host/builtin_listener.hpp"

#ifdef KAVRO_HAVE_SHELL_APP
#include "core/obs/obs_client.hpp"
#include "core/outputs/media_link.hpp"
#include "core/shell/app/application.hpp"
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
    logs_ = std::make_unique<records::LogStore>(
        *store_, scheduler, [keyValues] { return service::getDeviceId(*keyValues); });
    removeErrorHooks_ = records::installErrorHooks(scheduler, *logs_);
    reportStorageOpen();

    server::ServerOptions options;
    options.sessionSecret = secret_;
    options.bundle = description_.bundle;
    options.serviceOrigin = description_.serviceOrigin;
    server_ = std::make_unique<server::LoopbackServer>(core_.context(), scheduler, options);
    server_->start();
    origin_ = server_->origin();
    port_ = server_->port();
    portWasTaken_ = server_->portWasTaken();

    const std::string overlayUrl = origin_ + "/?overlay=1";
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
    // Speech rendered for the overlay page: files of a private folder, each served for a while.
    auto clips = std::make_shared<server::TemporaryMedia>(
        scheduler, server->media(),
        std::filesystem::temp_directory_path() /
            ("kavro-speech-" + server::generateSessionSecret().substr(0, 16)));
    deps.serveClip = [server, clips](std::string bytes, std::string_view extension,
                                     std::int64_t lifeMs) {
      std::string id = clips->add(bytes, extension, lifeMs);
      return id.empty() ? std::string() : server->mediaUrl(id);
    };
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
