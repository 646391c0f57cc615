#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/i18n/localisation.hpp"
#include "core/obs/obs_client.hpp"
#include "core/obs/obs_status.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/service/credential_store.hpp"
#include "core/shell/app/feature.hpp"
#include "core/store/store.hpp"

namespace kavro::shell::app {

inline constexpr std::string_view kDefaultObsUrl = "ws://127.0.0.1:4455";
inline constexpr std::string_view kDefaultObsSource = "KAVRO Desktop Overlay";
// The credential-store entry of the OBS WebSocket password.
inline constexpr std::string_view kObsPasswordEntry = "seltavo.obs.password";
// How long the "Test overlay" card stays before the clearing null.
inline constexpr std::int64_t kTestOverlayMs = 3000;
// Scene buttons the page shows at most.
inline constexpr std::size_t kSceneButtons = 8;

// The OBS connection settings as the page keeps them.
struct ObsSettings {
  std::string url{kDefaultObsUrl};
  std::string password;
  std::string scene;
  std::string source{kDefaultObsSource};
};

// The OBS feature and its page: keeps the connection settings (URL, scene and source in the
// store, the password in the credential store only), drives the ObsClient and turns its state and
// failures into the page's status line and view model. Core thread only; destroy it before the
// client. Other features read its status through the const accessors.
class ObsPage final : public Feature {
 public:
  // What the page needs from the application around it.
  struct Hooks {
    // The page's state changed: the view needs a push (and log views a refresh).
    std::function<void()> changed;
    // Replaces the runtime status message with an already translated text.
    std::function<void(i18n::LocalText)> setStatusMessage;
    // The same for a failure: the frame's notice is an alert.
    std::function<void(i18n::LocalText)> setFailureMessage;
    // Publishes an overlay record (an object) or null on the local overlay channel.
    std::function<void(Json)> publishOverlay;
    // Writes a text to the clipboard; a failure is the hook's to swallow.
    std::function<void(std::string)> copyText;
    // Where sounds play ("pc", "overlay", "both"): the browser source carries them to OBS.
    std::function<std::string()> soundOutput;
  };

  // Reads the settings (defaults for an absent or empty URL and source) and writes them back
  // once, then follows the client's status. `translator` must outlive the page; its current
  // locale is used for the status messages that actions set.
  ObsPage(runtime::Scheduler& scheduler, store::KeyValueStore& store,
          service::CredentialStore& secrets, records::LogStore& logs, obs::ObsClient& client,
          const i18n::Translator& translator, std::string localOverlayUrl, Hooks hooks);
  ~ObsPage() override;
  ObsPage(const ObsPage&) = delete;
  ObsPage& operator=(const ObsPage&) = delete;

  // --- Feature ---
  [[nodiscard]] std::vector<std::string_view> pages() const override { return {"obs"}; }
  [[nodiscard]] Json buildPage(std::string_view /*pageId*/) override {
    return buildView(translator_);
  }
  // The `obs.*` intents. A click that a stale view still offered is checked against the enabling
  // rules of its button.
  void addIntents(IntentTable& table) override;
  void addDiagnostics(records::DiagnosticsInputs& in) override;
  void addBackup(records::SettingsBackupInputs& in) override;
  void restoreBackup(const records::RestoredSettings& restored) override;
  void addRuntimeSummary(Json& details) override { details["obs"] = summary(); }

  // The page view model (see the obs section of the view-model contract).
  [[nodiscard]] Json buildView(const i18n::Translator& translator) const;
  // {connected, scene, source} for the heartbeat details.
  [[nodiscard]] Json summary() const;

  // --- the page actions ---
  void connect();
  void disconnect();
  void refreshScenes();
  void switchScene();
  void setSourceVisible(bool visible);
  void createOrUpdateSource();
  void useScene(std::string_view scene);
  void copyUrl();
  void testOverlay();
  void setUrl(std::string value);
  void setPassword(std::string value);
  void setScene(std::string value);
  void setSource(std::string value);

  [[nodiscard]] const ObsSettings& settings() const { return settings_; }
  [[nodiscard]] const obs::ObsStatus& status() const { return status_; }
  // The last failed action's text; empty when none.
  [[nodiscard]] const std::string& errorText() const { return error_; }
  [[nodiscard]] bool sourceBusy() const { return sourceBusy_; }
  [[nodiscard]] const std::string& localOverlayUrl() const { return localOverlayUrl_; }

 private:
  [[nodiscard]] bool namesSet() const;
  [[nodiscard]] bool canCommand() const;
  void persist(std::string_view key, const std::string& value);
  void writeLog(std::string_view message, std::optional<Json> meta);
  void fail(std::string text, std::string_view fallbackKey);
  // A failure of the client: the texts it has a dictionary sentence for are said in the
  // interface language.
  template <class T>
  void failWith(const obs::Result<T>& result, std::string_view fallbackKey,
                std::string_view source = {});
  // OBS went away while connected, not at the page's request.
  void connectionLost();
  void notify();
  // Wraps a completion so that it is dropped when the page is gone.
  template <class T>
  obs::Completion<T> guarded(std::function<void(ObsPage&, obs::Result<T>)> handler);

  runtime::Scheduler& scheduler_;
  store::KeyValueStore& store_;
  service::CredentialStore& secrets_;
  records::LogStore& logs_;
  obs::ObsClient& client_;
  const i18n::Translator& translator_;
  std::string localOverlayUrl_;
  Hooks hooks_;

  ObsSettings settings_;
  bool passwordPersistent_ = true;
  obs::ObsStatus status_;
  std::string error_;
  bool sourceBusy_ = false;
  // This OBS has no browser source (605): the page says how to add one by hand.
  bool manualSource_ = false;
  std::vector<runtime::Timer> overlayClears_;
  obs::ObsClient::Unsubscribe unsubscribe_;
  bool following_ = false;  // past the subscription's first, immediate call
  // The page itself is changing the connection (connect, disconnect): its end is no loss.
  bool ownChange_ = false;
  std::shared_ptr<ObsPage*> self_;
};

}  // namespace kavro::shell::app
