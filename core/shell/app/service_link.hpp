#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/i18n/localisation.hpp"
#include "core/records/live_sessions.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/service/cloud_capture.hpp"
#include "core/service/credential_store.hpp"
#include "core/service/desktop_sync.hpp"
#include "core/service/http.hpp"
#include "core/service/live_poller.hpp"
#include "core/service/service_client.hpp"
#include "core/service/service_host.hpp"
#include "core/store/store.hpp"

namespace kavro::shell::app {

class LocalEngine;

// What the service loops need from the shell around them: its status message, its error notice
// and a way to say that the views changed.
class ShellMessages {
 public:
  virtual ~ShellMessages() = default;
  [[nodiscard]] virtual const std::string& statusMessage() const = 0;
  virtual void setStatusMessage(std::string text) = 0;
  virtual void setErrorNotice(std::string text) = 0;
  virtual void setStatusMessage(i18n::LocalText text) = 0;
  virtual void setErrorNotice(i18n::LocalText text) = 0;
  virtual void viewChanged() = 0;
};

// The service connection of the runtime: the signed-in session, the sync loop, the live snapshot
// poller and the cloud capture, and the state they share (origin, sync document, widget token,
// runtime status, live input). It is the sync loop's and the capture's host, so the application
// and its features never implement service::ServiceHost themselves. Core thread only.
class ServiceLink final : public service::ServiceHost {
 public:
  struct Parts {
    runtime::Scheduler& scheduler;
    store::KeyValueStore& store;
    records::LogStore& logs;
    records::LiveSessionStore& sessions;
    const i18n::Translator& translator;
    service::HttpClient& http;
    service::CredentialStore& secrets;
    LocalEngine& engine;
    ShellMessages& shell;
  };

  explicit ServiceLink(Parts parts);
  ~ServiceLink() override;
  ServiceLink(const ServiceLink&) = delete;
  ServiceLink& operator=(const ServiceLink&) = delete;

  // Reads the origin (writing it back once) and the stored session. Before start().
  void load();
  // Starts the subscriptions and the loops. Once.
  void start();
  // Stops every loop; nothing is called back afterwards.
  void stop();

  // The heartbeat details come from the whole application (engine, OBS, assets).
  void setSummarySource(std::function<Json()> source) { summarySource_ = std::move(source); }
  // Called whenever the sync document or the record lists change (the merged session list).
  void setDocumentListener(std::function<void()> listener) {
    documentChanged_ = std::move(listener);
  }

  // --- account ---
  // Signs in with the form's e-mail and password; `done` runs on success (the form clears).
  void signIn(std::string email, std::string password, std::function<void()> done);
  void signOut();
  void syncNow();
  void uploadNow();
  // The journal took new lines: an upload starts early while many are pending.
  void logsWritten();
  // A new service origin: stored and used from now on. The session is left as it is, so only
  // an origin equal to the current one may come this way from outside (see proposeOrigin).
  void setOrigin(std::string origin);
  // An origin a restored backup names. The same origin (once normalised) is simply kept; another
  // one waits for the creator's answer (pendingOrigin) and returns true.
  bool proposeOrigin(std::string origin);
  [[nodiscard]] const std::optional<std::string>& pendingOrigin() const { return pendingOrigin_; }
  // The creator's answer. Confirming signs out (the session, the synced document and the widget
  // token belong to the old server), stops the live input, then switches; nothing of the old
  // session is ever sent to the new origin. Declining keeps the current origin.
  void confirmOrigin();
  void keepOrigin();
  [[nodiscard]] bool signedIn() const { return session_.has_value(); }
  // False when sign-ins last for this run only (no system secret store answered).
  [[nodiscard]] bool keepsSignIn() const { return parts_.secrets.persistent(); }
  // {user: {id, email, creatorName}, expiresAt}; null when signed out.
  [[nodiscard]] const Json& sessionRecord() const { return sessionRecord_; }
  // One busy state for a sign-in, a manual sync and a settings save; each clears only its own
  // part, so whichever ends first leaves the other one busy.
  [[nodiscard]] bool busy() const { return busy_ || settingsSaving_; }
  void setSettingsSaving(bool saving);
  [[nodiscard]] const std::string& deviceId() const { return deviceId_; }
  [[nodiscard]] const std::string& syncState() const { return syncState_; }
  [[nodiscard]] const std::string& status() const { return status_; }
  [[nodiscard]] const Json* syncDocument() const {
    return syncDocument_ ? &*syncDocument_ : nullptr;
  }
  // The service sessions the last sync document listed (an empty list when none).
  [[nodiscard]] const Json& serverLiveSessions() const;

  // --- live input ---
  void setLiveToken(std::string token);
  [[nodiscard]] const std::string& liveToken() const { return liveToken_; }
  void startLiveInput();
  void stopLiveInput();
  // A live event the poller delivered: fed to the engine, counted in the live session, logged.
  void feedPolledEvent(const Json& event);
  [[nodiscard]] const service::LiveInputStatus& liveInput() const { return liveInput_; }

  // --- cloud capture ---
  [[nodiscard]] service::CloudCapture& capture() { return *capture_; }
  [[nodiscard]] const service::CaptureState& captureState() const { return capture_->state(); }

  [[nodiscard]] service::ServiceClient& client() { return *client_; }

  // --- service::ServiceHost ---
  [[nodiscard]] std::string serviceOrigin() const override { return baseUrl_; }
  [[nodiscard]] const service::ServerSession* session() const override {
    return session_ ? &*session_ : nullptr;
  }
  [[nodiscard]] std::string runtimeStatus() const override { return status_; }
  [[nodiscard]] std::string statusMessage() const override;
  [[nodiscard]] std::string widgetToken() const override;
  [[nodiscard]] const Json* lastSyncDocument() const override { return syncDocument(); }
  [[nodiscard]] Json runtimeSummary() const override;
  [[nodiscard]] std::string translate(std::string_view key) const override;
  void setSyncState(std::string state) override;
  void setStatusMessage(std::string text) override;
  void setStatusKey(std::string_view key) override;
  void setRuntimeStatus(std::string status) override;
  void setErrorNotice(std::string text) override;
  void setBusy(bool busy) override;
  void applySyncDocument(const Json& document) override;
  void setLocalActionsPaused(bool paused) override;
  void refreshRecordLists() override;

  // The status message changed: the heartbeat carries it, so a new one goes out at once.
  void statusMessageChanged() { restartSyncSoon(); }
  // The {running, connection, events, reconnects} part of the heartbeat details.
  [[nodiscard]] Json liveInputSummary() const;
  // The sync state as the last finished cycle left it (never "syncing").
  [[nodiscard]] const std::string& summarySyncState() const { return summarySyncState_; }

 private:
  // Forgets the session everywhere (the stored record, memory and the synced document) and tells
  // the document's listener.
  void dropSession();
  void restartSyncSoon();
  void onLiveStatus(const service::LiveInputStatus& status);
  void onInputGap(const service::InputGap& gap);
  void refreshSessionFromSync(const Json& document);
  void widgetTokenMaybeChanged();
  void changed() { parts_.shell.viewChanged(); }

  Parts parts_;
  std::function<Json()> summarySource_;
  std::function<void()> documentChanged_;

  std::unique_ptr<service::ServiceClient> client_;
  std::unique_ptr<service::DesktopSync> sync_;
  std::unique_ptr<service::LiveSnapshotPoller> poller_;
  std::unique_ptr<service::CloudCapture> capture_;

  std::string baseUrl_;
  std::optional<std::string> pendingOrigin_;
  // The bearer token lives here and in the credential store only; views get the record.
  std::optional<service::ServerSession> session_;
  Json sessionRecord_ = nullptr;
  std::string deviceId_;
  std::optional<Json> syncDocument_;
  std::string syncState_ = "offline";
  std::string summarySyncState_ = "offline";
  std::string status_ = "ready";
  bool busy_ = false;  // a sign-in or a manual sync
  bool settingsSaving_ = false;
  std::string liveToken_;
  service::LiveInputStatus liveInput_;
  std::string lastReportedLiveError_;
  std::string polledWidgetToken_;  // the widget token the capture poll last started with

  bool started_ = false;
  bool stopped_ = false;
  runtime::Timer syncRestartTimer_;
  std::function<void()> liveStatusSubscription_;
  std::function<void()> liveEventSubscription_;
  std::function<void()> failureCounting_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kavro::shell::app
