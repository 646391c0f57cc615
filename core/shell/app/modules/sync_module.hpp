#pragma once

#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/time.hpp"
#include "core/shell/app/page_module.hpp"
#include "core/i18n/localisation.hpp"

namespace kavro::shell::app {

// --- The live archive views (pure: the records, the translator and the clock in, a view out) ---

// The session history of the sync page: the first six sessions of the merged list.
Json sessionHistoryView(const Json& sessions, const i18n::Translator& t, common::EpochMs now);
// The archive browser: the first twelve sessions as "Live #n" buttons and the live details of the
// selected one (the first when `selectedId` names none of them).
Json archiveBrowserView(const Json& sessions, std::string_view selectedId, const i18n::Translator& t,
                        common::EpochMs now);
// The live details of one session; `offerExport` adds the "Export live" button.
Json liveDetailsView(const Json& session, const i18n::Translator& t, common::EpochMs now,
                     bool offerExport);
// The detail text of one activity entry ("Rose - 1,000 coins - Country: UAE").
std::string activityDetailText(const Json& entry, const i18n::Translator& t);

// The `sync` page (figures, uploads, diagnostics, settings backup, session history, recent logs)
// and the archive part of the web dashboard hub, with the export and restore flows behind them.
class SyncModule final : public PageModule {
 public:
  explicit SyncModule(Application& app);

  [[nodiscard]] bool ownsPage(std::string_view pageId) const override;
  [[nodiscard]] Json buildView(std::string_view pageId) override;
  bool handleIntent(server::ClientId client, std::string_view name, const Json& args) override;
  void stop() override;

  // --- the flows behind the buttons ---
  void copyDiagnostics();
  void saveDiagnostics();
  void exportLiveSession(const Json& session);
  void exportSettings();
  // `client` is the view that asked: without the native bridge its own file chooser is used.
  void importSettings(server::ClientId client);
  // Restores a backup's text (the second half of importSettings, once the text is known).
  void restoreSettingsText(const std::string& text);

  // The documents as they would be written now.
  [[nodiscard]] std::string diagnosticsText();
  [[nodiscard]] std::string settingsText();

  // The rule builder's keyboard test key; kept here until its page keeps it, so that backups
  // carry and restore it.
  [[nodiscard]] const std::string& keyboardTestKey() const { return keyboardTestKey_; }
  void setKeyboardTestKey(std::string key) { keyboardTestKey_ = std::move(key); }

 private:
  Json syncView();
  Json webDashboardView();
  void report(std::string_view level, std::string_view area, std::string_view message,
              std::optional<Json> meta);
  void importFailed(const std::string& message);

  Application& app_;
  std::string selectedSession_;
  std::string keyboardTestKey_ = "F13";
  bool stopped_ = false;
  // Native replies and file choices that come back after the module is gone are dropped.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kavro::shell::app
