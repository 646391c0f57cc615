#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/engine/action_engine.hpp"
#include "core/engine/events.hpp"
#include "core/engine/live_feed.hpp"
#include "core/engine/rules_controller.hpp"
#include "core/obs/obs_client.hpp"
#include "core/obs/obs_page.hpp"
#include "core/records/live_sessions.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/native_bridge.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/server/control.hpp"
#include "core/service/cloud_capture.hpp"
#include "core/service/credential_store.hpp"
#include "core/service/desktop_sync.hpp"
#include "core/service/http.hpp"
#include "core/service/live_poller.hpp"
#include "core/service/service_client.hpp"
#include "core/service/service_host.hpp"
#include "core/shell/app/app_state.hpp"
#include "core/shell/app/effects.hpp"
#include "core/shell/app/overlay_channel.hpp"
#include "core/shell/app/page_module.hpp"
#include "core/shell/app/view_models.hpp"
#include "core/i18n/localisation.hpp"
#include "core/store/store.hpp"

namespace kavro::runtime {
class WorkerPool;
}

namespace kavro::shell::app {

// Views get at most one view model per this many milliseconds, however often the state changes.
inline constexpr std::int64_t kViewIntervalMs = 30;

// What the service features run on. Either may be null: the application then makes its own
// (libcurl on a small worker pool; the system credential store, else the in-memory one).
struct ServiceDeps {
  service::HttpClient* http = nullptr;
  service::CredentialStore* secrets = nullptr;
  // The OBS client on the core thread's io_context; without one the OBS page stays empty.
  obs::ObsClient* obs = nullptr;
  // Turns a local file reference ("file:///...", a plain path) into a /media/<id> link the views
  // and OBS can load; empty text for a file that cannot be served. Unset: references pass as
  // they are.
  std::function<std::string(std::string_view reference)> linkMedia = {};
};

// The application: builds the state at start-up, owns it for the run, turns the views' intents
// into state changes and pushes the resulting view models back. Core thread only.
class Application final : public server::ControlListener, public service::ServiceHost {
 public:
  Application(runtime::Scheduler& scheduler, store::KeyValueStore& store, records::LogStore& logs,
              server::ControlSender& sender, runtime::NativeBridge* bridge,
              std::string localOverlayUrl);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Builds the state from the store, then starts the subscriptions and loops. Once.
  void start();
  // Stops every loop and subscription; views get nothing more.
  void stop();

  // --- server::ControlListener ---
  void onClientConnected(server::ClientId client) override;
  void onClientMessage(server::ClientId client, const Json& message) override;
  void onClientClosed(server::ClientId client) override;

  // --- navigation and the shell's own operations ---
  // Makes the resolved page current, rewrites the address (no new history entry), closes the
  // notifications and scrolls to the top.
  void navigate(std::string_view pageId);
  // A view's address changed (fragment change, history navigation, first connect).
  void setLocation(std::string_view hash, std::string_view path);
  void setLocale(i18n::Locale locale);
  void toggleLocale();
  // Opens a web page in the system browser; `from` is the view that asked (for the fallback).
  void openExternal(std::string_view url, server::ClientId from = 0);

  // --- service connection ---
  // Before start(): the HTTP client and the credential store the service features use. What is
  // not given is made by start() itself. Both must outlive the application.
  void attachService(ServiceDeps deps) { deps_ = deps; }
  void setCredentialStore(service::CredentialStore* secrets) { deps_.secrets = secrets; }

  // The submit of the sign-in form, with the typed e-mail and password.
  void signIn();
  void signOut();
  void syncNow();
  void uploadNow();
  void setLiveToken(std::string token);
  void startLiveInput();
  void stopLiveInput();
  // Feeds the local simulator's event to the engine (not counted in the live session).
  void simulateLiveEvent();
  // Replaces the manual simulator's fields (a restored settings backup).
  void setSimulator(engine::SimulatorForm form);
  // Re-reads what the application and its modules keep from the store, after the stored settings
  // were replaced as a whole (a settings backup was imported).
  void reloadStoredSettings();

  // --- service::ServiceHost ---
  [[nodiscard]] std::string serviceOrigin() const override { return state_.baseUrl; }
  [[nodiscard]] const service::ServerSession* session() const override {
    return session_ ? &*session_ : nullptr;
  }
  [[nodiscard]] std::string runtimeStatus() const override { return state_.status; }
  [[nodiscard]] std::string statusMessage() const override { return state_.message; }
  [[nodiscard]] std::string widgetToken() const override;
  [[nodiscard]] const Json* lastSyncDocument() const override {
    return state_.syncDocument ? &*state_.syncDocument : nullptr;
  }
  [[nodiscard]] Json runtimeSummary() const override { return state_.runtimeSummary; }
  [[nodiscard]] std::string translate(std::string_view key) const override {
    return translator_.translate(key);
  }
  void setSyncState(std::string state) override;
  void setStatusMessage(std::string text) override;
  void setRuntimeStatus(std::string status) override;
  void setErrorNotice(std::string text) override;
  void setBusy(bool busy) override;
  void applySyncDocument(const Json& document) override;
  void setLocalActionsPaused(bool paused) override;
  void refreshRecordLists() override;

  // Marks the view as changed; the next push goes out within kViewIntervalMs.
  void markDirty();

  [[nodiscard]] const AppState& state() const { return state_; }
  [[nodiscard]] const i18n::Translator& translator() const { return translator_; }
  [[nodiscard]] OverlayChannel& overlayChannel() { return overlay_; }
  [[nodiscard]] EffectRegistry& effects() { return effects_; }
  [[nodiscard]] engine::ActionEngine& engine() { return engine_; }
  [[nodiscard]] engine::ActionRulesController& rules() { return rules_; }
  [[nodiscard]] engine::LiveFeed& liveFeed() { return feed_; }
  [[nodiscard]] records::LiveSessionStore& liveSessions() { return sessions_; }
  [[nodiscard]] runtime::Scheduler& scheduler() { return scheduler_; }
  [[nodiscard]] store::KeyValueStore& store() { return store_; }
  [[nodiscard]] records::LogStore& logs() { return logs_; }
  // The host's native commands; null when headless (no window, no dialogs).
  [[nodiscard]] runtime::NativeBridge* bridge() { return bridge_; }
  // The service parts, made by start(); null before.
  [[nodiscard]] service::HttpClient* http() { return deps_.http; }
  [[nodiscard]] service::CredentialStore* secrets() { return deps_.secrets; }
  [[nodiscard]] service::ServiceClient* serviceClient() { return client_.get(); }
  [[nodiscard]] service::DesktopSync* desktopSync() { return sync_.get(); }
  [[nodiscard]] obs::ObsPage* obsPage() { return obsPage_.get(); }
  [[nodiscard]] const std::string& localOverlayUrl() const { return localOverlayUrl_; }
  // The view that effects go to: the desktop window when connected, else the first view.
  // 0 when no view is connected.
  [[nodiscard]] server::ClientId primaryClient() const;
  // The address views load for a media reference: local files become /media/<id> links (see
  // ServiceDeps::linkMedia); web links and data URLs pass unchanged.
  [[nodiscard]] std::string viewMediaUrl(std::string_view reference) const;
  // Writes a text to the primary view's clipboard (nothing when no view is connected).
  void copyText(std::string text);
  // The feature module of this type, if the application has one.
  template <typename Module>
  [[nodiscard]] Module* module() {
    for (auto& entry : modules_) {
      if (auto* found = dynamic_cast<Module*>(entry.get())) return found;
    }
    return nullptr;
  }
  // The OverlayMessage the window's overlay layer draws: the engine's overlay while it has one,
  // else the latest message on the channel.
  [[nodiscard]] OverlayMessage windowOverlay() const;
  // The full view message as it would be pushed now.
  [[nodiscard]] Json buildView();
  [[nodiscard]] Json buildHello() const;

 private:
  using IntentHandler = void (Application::*)(server::ClientId, const Json&);
  struct IntentEntry {
    std::string_view name;
    IntentHandler handler;
  };
  static const std::vector<IntentEntry>& intentTable();

  void loadState();
  void makeServiceParts();
  // The output executor of the engine: sound and speech in the primary view, keys through the
  // desktop keyboard, control commands over the service's HTTP client, local media as links.
  void makeOutputs();
  // The engine's control target follows the service origin and the widget token in use.
  void refreshControlTarget();
  void makeObsPage(obs::ObsClient& client);
  void startLoops();
  void startServiceLoops();
  // The sync loop restarts after the current core task, so that a change made inside one of its
  // own replies never re-enters it, and several changes in one task give one restart.
  void restartSyncSoon();
  void onLiveStatus(const service::LiveInputStatus& status);
  void onLiveEvent(const Json& event);
  void refreshRuntimeSummary();
  void captureChanged();
  void refreshSessionFromSync(const Json& document);
  // Restarts the capture status poll and auto start when the widget token in use changed.
  void widgetTokenMaybeChanged();

  void persistLocale();
  void setPage(std::string page);
  void flushView();
  void sendOverlayIfChanged();
  void onEngineSnapshot(const engine::EngineSnapshot& snapshot);
  void onOverlayMessage(const OverlayMessage& message);
  void handleIntent(server::ClientId client, const Json& message);
  void handleMessage(server::ClientId client, const Json& message);
  void openInWindow(std::string_view url, server::ClientId from);
  [[nodiscard]] Json buildCurrentPage();
  [[nodiscard]] const Json& dictionaryJson(i18n::Locale locale) const;
  [[nodiscard]] const RecordFigures& recordFigures();

  // Intent handlers (one per intent name).
  void intentNavigate(server::ClientId client, const Json& args);
  void intentLocation(server::ClientId client, const Json& args);
  void intentToggleLocale(server::ClientId client, const Json& args);
  void intentOpenExternal(server::ClientId client, const Json& args);
  void intentNotificationsToggle(server::ClientId client, const Json& args);
  void intentSignInEmail(server::ClientId client, const Json& args);
  void intentSignInPassword(server::ClientId client, const Json& args);
  void intentSignInSubmit(server::ClientId client, const Json& args);
  void intentSyncNow(server::ClientId client, const Json& args);
  void intentUploadNow(server::ClientId client, const Json& args);
  void intentCaptureUsername(server::ClientId client, const Json& args);
  void intentCaptureStart(server::ClientId client, const Json& args);
  void intentCaptureStop(server::ClientId client, const Json& args);
  void intentStatusMessageSet(server::ClientId client, const Json& args);
  void intentSignOut(server::ClientId client, const Json& args);
  void intentRuntimeStatusSet(server::ClientId client, const Json& args);
  void intentLiveToken(server::ClientId client, const Json& args);
  void intentLiveInputStart(server::ClientId client, const Json& args);
  void intentLiveInputStop(server::ClientId client, const Json& args);
  void intentSimulatorSet(server::ClientId client, const Json& args);
  void intentSimulatorSimulate(server::ClientId client, const Json& args);
  void intentLiveEventsClear(server::ClientId client, const Json& args);
  void intentCaptureRefresh(server::ClientId client, const Json& args);
  void intentLiveTestSend(server::ClientId client, const Json& args);
  void intentLiveDataReset(server::ClientId client, const Json& args);

  runtime::Scheduler& scheduler_;
  store::KeyValueStore& store_;
  records::LogStore& logs_;
  server::ControlSender& sender_;
  runtime::NativeBridge* bridge_;
  std::string localOverlayUrl_;

  AppState state_;
  i18n::Translator translator_;
  OverlayChannel overlay_;
  EffectRegistry effects_;
  engine::ActionEngine engine_;
  engine::ActionRulesController rules_;
  engine::LiveFeed feed_;
  records::LiveSessionStore sessions_;

  // Service parts, made by start(). The destructor joins the worker pool first, so no transfer
  // finishes into a part that is already gone.
  ServiceDeps deps_;
  std::unique_ptr<runtime::WorkerPool> ownWorkers_;
  std::unique_ptr<service::HttpClient> ownHttp_;
  std::unique_ptr<service::CredentialStore> ownSecrets_;
  std::unique_ptr<service::ServiceClient> client_;
  std::unique_ptr<service::DesktopSync> sync_;
  std::unique_ptr<service::LiveSnapshotPoller> poller_;
  std::unique_ptr<service::CloudCapture> capture_;
  // Destroyed before the client it drives (which the host owns and outlives the application).
  std::unique_ptr<obs::ObsPage> obsPage_;
  // Feature modules with their own pages; destroyed before the service parts they use.
  std::vector<std::unique_ptr<PageModule>> modules_;
  // The bearer token lives here and in the credential store only; the state has the record.
  std::optional<service::ServerSession> session_;
  std::string lastReportedLiveError_;
  std::string polledWidgetToken_;             // the widget token the capture poll last started with
  std::string summarySyncState_ = "offline";  // the sync state as the last finished cycle left it
  runtime::Timer syncRestartTimer_;
  std::function<void()> liveStatusSubscription_;
  std::function<void()> liveEventSubscription_;

  bool started_ = false;
  bool stopped_ = false;
  std::set<server::ClientId> clients_;
  bool dirty_ = false;
  std::optional<common::EpochMs> lastPushMs_;
  runtime::Timer flushTimer_;
  std::vector<bool> pendingScrolls_;  // smooth flag of each scroll to send after the next view
  std::uint64_t rev_ = 0;
  common::EpochMs engineOverlayAt_ = 0;
  std::shared_ptr<const engine::OverlayRecord> engineOverlay_;
  std::optional<Json> lastSentOverlay_;
  mutable std::optional<Json> dictionaryCache_[2];
  std::optional<RecordFigures> figures_;
  std::optional<std::string> figuresSource_;

  OverlayChannel::Subscription overlaySubscription_;
  engine::ActionEngine::Remover engineSubscription_;
  engine::ActionEngine::Remover failureLogging_;
  engine::ActionEngine::Remover failureCounting_;
  // Replies of the native bridge that arrive after the application is gone are dropped.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kavro::shell::app
