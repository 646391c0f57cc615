#pragma once

#include <filesystem>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/i18n/localisation.hpp"
#include "core/obs/obs_client.hpp"
#include "core/outputs/speech_synthesizer.hpp"
#include "core/records/live_sessions.hpp"
#include "core/records/log_bursts.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/native_bridge.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/server/control.hpp"
#include "core/service/credential_store.hpp"
#include "core/service/http.hpp"
#include "core/shell/app/effects.hpp"
#include "core/shell/app/feature.hpp"
#include "core/shell/app/feature_list.hpp"
#include "core/shell/app/intent_router.hpp"
#include "core/shell/app/local_engine.hpp"
#include "core/shell/app/overlay_relay.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/shell_state.hpp"
#include "core/store/store.hpp"

namespace kavro::runtime {
class WorkerPool;
}

namespace kavro::shell::app {

// Views get at most one view model per this many milliseconds, however often the state changes.
inline constexpr std::int64_t kViewIntervalMs = 30;

// What the service features run on. Either may be null: the application then makes its own
// (libcurl on a transfer thread of its own; the system credential store, else the in-memory one).
struct ServiceDeps {
  service::HttpClient* http = nullptr;
  service::CredentialStore* secrets = nullptr;
  // The OBS client on the core thread's io_context; without one there is no OBS page.
  obs::ObsClient* obs = nullptr;
  // Turns a local file reference ("file:///...", a plain path) into a /media/<id> link the views
  // and OBS can load; empty text for a file that cannot be served. Unset: references pass as
  // they are.
  std::function<std::string(std::string_view reference)> linkMedia = {};
  // Speech rendered for the overlay page: a fresh file name for a clip (written by a worker with
  // server::TemporaryMedia::write), then the written file served for `lifeMs` to the overlay
  // page, as its link ("" when it cannot be served). Unset: the overlay page gets no speech.
  std::function<std::filesystem::path(std::string_view extension)> clipFile = {};
  std::function<std::string(const std::filesystem::path& file, std::int64_t lifeMs)> serveClip = {};
  // The page is done with the clip of that link: it goes at once.
  std::function<void(const std::string& url)> dropClip = {};
  // Where the automatic copies of the settings backup go (a folder of the data folder); empty:
  // none are kept.
  std::filesystem::path settingsHistory = {};
};

// The application: wires the shared parts (records, engine, service link, overlay relay) and
// the features together, keeps the control channel to the views (hello, coalesced views,
// effects), routes pages and intents, and is the features' FeatureContext. Everything a
// page shows or does lives in its feature (core/shell/features). Core thread only.
class Application final : public server::ControlListener,
                          public FeatureContext,
                          private ShellMessages {
  // ShellMessages and FeatureContext share statusMessage, setStatusMessage, setErrorNotice and
  // viewChanged: one implementation serves both.
 public:
  Application(runtime::Scheduler& scheduler, store::KeyValueStore& store, records::LogStore& logs,
              server::ControlSender& sender, runtime::NativeBridge* bridge,
              std::string localOverlayUrl);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Before start(): the HTTP client, the credential store and the OBS client the features use.
  // What is not given is made by start() itself. Each must outlive the application.
  void attachService(ServiceDeps deps) { deps_ = std::move(deps); }
  void setCredentialStore(service::CredentialStore* secrets) { deps_.secrets = secrets; }

  // Builds the state from the store, makes the features, then starts the loops. Once.
  void start();
  // Stops every loop and feature; views get nothing more.
  void stop();

  // --- server::ControlListener ---
  void onClientConnected(server::ClientId client) override;
  void onClientMessage(server::ClientId client, const Json& message) override;
  void onClientClosed(server::ClientId client) override;
  void onOverlayClientConnected(server::ClientId client, bool keyed) override;
  void onOverlayClientMessage(server::ClientId client, const Json& message) override;
  void onOverlayClientClosed(server::ClientId client) override;

  // --- routing ---
  // A view's address changed (fragment change, history navigation, first connect).
  void setLocation(std::string_view hash, std::string_view path);
  void setLocale(i18n::Locale locale);
  // The digits of the Arabic interface (the account page's choice), kept for the next start.
  void setDigits(i18n::Digits digits);
  void toggleLocale();

  // --- FeatureContext ---
  [[nodiscard]] const i18n::Translator& translator() const override { return translator_; }
  [[nodiscard]] i18n::Locale locale() const override { return shell_.locale; }
  [[nodiscard]] runtime::Scheduler& scheduler() override { return scheduler_; }
  [[nodiscard]] store::KeyValueStore& store() override { return store_; }
  [[nodiscard]] records::LogStore& logs() override { return logs_; }
  [[nodiscard]] records::LiveSessionStore& liveSessions() override { return sessions_; }
  [[nodiscard]] const Json& mergedLiveSessions() override;
  [[nodiscard]] const std::string& statusMessage() const override { return shell_.message; }
  void setStatusMessage(std::string text) override;
  void setFailureMessage(std::string text) override;
  void editStatusMessage(std::string text) override;
  void setErrorNotice(std::string text) override;
  void setStatusMessage(i18n::LocalText text) override;
  void setFailureMessage(i18n::LocalText text) override;
  void setErrorNotice(i18n::LocalText text) override;
  void viewChanged() override { markDirty(); }
  [[nodiscard]] server::ClientId primaryView() const override;
  void requestEffect(server::ClientId view, std::string_view effect, Json args,
                     std::int64_t timeoutMs = 0, EffectRegistry::Callback done = {}) override;
  void copyText(std::string text) override;
  [[nodiscard]] std::string viewMediaUrl(std::string_view reference) const override;
  [[nodiscard]] const Json& voices() const override { return voices_; }
  [[nodiscard]] bool speechAvailable() const override { return speechAvailable_; }
  [[nodiscard]] OverlayRelay& overlay() override { return relay_; }
  [[nodiscard]] const std::string& localOverlayUrl() const override { return localOverlayUrl_; }
  [[nodiscard]] runtime::NativeBridge* bridge() override {
    return askingViewLacksBridge() ? nullptr : bridge_;
  }
  [[nodiscard]] bool askingViewLacksBridge() const override {
    return bridge_ != nullptr && askingView_ != 0 && !sender_.holdsBridge(askingView_);
  }
  [[nodiscard]] const std::optional<RuntimeInfo>& runtimeInfo() const override {
    return runtimeInfo_;
  }
  void navigate(std::string_view pageId) override;
  void openExternal(std::string_view url, server::ClientId from = 0) override;
  [[nodiscard]] ServiceLink& service() override { return *service_; }
  [[nodiscard]] LocalEngine& engine() override { return engine_; }
  void forEachFeature(const std::function<void(Feature&)>& visit) override;
  [[nodiscard]] const PaintLatency& paintLatency() const override { return relay_.latency(); }

  // The log list or the archive changed outside their stores' own writes (a test that wrote the
  // stored keys directly): the views read them again.
  void recordsChanged();

  [[nodiscard]] const ShellState& shell() const { return shell_; }
  // The feature of this type, if the application has one (for tests and tools; features reach
  // each other through their published interfaces).
  template <typename T>
  [[nodiscard]] T* feature() {
    for (auto& entry : features_.all) {
      if (auto* found = dynamic_cast<T*>(entry.get())) return found;
    }
    return nullptr;
  }
  [[nodiscard]] const IntentRouter& router() const { return router_; }

  // The full view message as it would be pushed now.
  [[nodiscard]] Json buildView();
  [[nodiscard]] Json buildHello() const;

 private:
  // A full or read-only disk, and its recovery, said to the creator once each.
  void storageWritesChanged(const std::optional<std::string>& refusal);
  // Sets the runtime status message; a non-empty one also shows as the frame's notice.
  void showStatus(std::string text, bool failure, bool notice, i18n::LocalText keyed = {});
  // Draws the shell's messages that came from the dictionary again in the current language.
  void redrawMessages();
  void makeServiceParts();
  void makeOutputs();
  void makeFeatures();
  void addShellIntents();
  void startLoops();
  void persistLocale();
  void setPage(std::string page);
  void markDirty();
  void flushView();
  void onEngineChanged(bool overlayChanged);
  void renderSpeech(const outputs::SpeechRequest& request,
                    std::function<void(std::string url)> done);
  void handleMessage(server::ClientId client, const Json& message);
  void openInWindow(std::string_view url, server::ClientId from);
  void noteWarning(const std::string& text);
  [[nodiscard]] Json buildCurrentPage();
  [[nodiscard]] Json runtimeSummary();
  [[nodiscard]] const Json& dictionaryJson(i18n::Locale locale) const;

  runtime::Scheduler& scheduler_;
  store::KeyValueStore& store_;
  records::LogStore& logs_;
  // The journal lines the views cause (refused intents, their error reports), by the burst.
  records::LogBursts viewReports_;
  server::ControlSender& sender_;
  runtime::NativeBridge* bridge_;
  server::ClientId askingView_ = 0;  // the view whose intent is being handled, else 0
  std::string localOverlayUrl_;

  ShellState shell_;
  i18n::Translator translator_;
  std::set<server::ClientId> clients_;  // the window views
  EffectRegistry effects_;
  OverlayRelay relay_;
  records::LiveSessionStore sessions_;
  LocalEngine engine_;
  std::optional<RuntimeInfo> runtimeInfo_;
  Json voices_ = Json::array();
  bool speechAvailable_ = false;

  // Service parts, made by start(). The destructor ends the HTTP client first, so no transfer
  // finishes into a part that is already gone.
  ServiceDeps deps_;
  std::unique_ptr<service::HttpClient> ownHttp_;
  std::unique_ptr<service::CredentialStore> ownSecrets_;
  std::unique_ptr<ServiceLink> service_;

  // Features, destroyed before the service link and the engine they use.
  FeatureSet features_;
  IntentRouter router_;
  std::map<std::string, Feature*, std::less<>> pageOwners_;

  // The merged live-session list, made again only after the records or the sync document changed.
  std::optional<Json> mergedSessions_;

  bool started_ = false;
  bool stopped_ = false;
  bool dirty_ = false;
  std::optional<common::EpochMs> lastPushMs_;
  runtime::Timer flushTimer_;
  runtime::Timer storageTimer_;
  std::string storageNotice_;  // the error notice shown while the store refuses writes
  std::optional<std::string> storageRefusal_;  // the store's latest outcome, said on the next turn
  std::vector<bool> pendingScrolls_;  // smooth flag of each scroll to send after the next view
  std::uint64_t rev_ = 0;
  mutable std::optional<Json> dictionaryCache_[2];

  // Replies of the native bridge that arrive after the application is gone are dropped.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Speech for the overlay page, rendered one text at a time off the core thread. Last, so the
  // worker is joined before anything its completions reach is gone.
  std::shared_ptr<outputs::SpeechSynthesizer> synthesizer_;
  std::unique_ptr<runtime::WorkerPool> speechWorker_;
};

}  // namespace kavro::shell::app
