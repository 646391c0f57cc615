#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/time.hpp"
#include "core/i18n/localisation.hpp"
#include "core/records/settings_history.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/shell/app/feature.hpp"

namespace kavro::shell::app {

// --- The live archive views (pure: the records, the translator and the clock in, a view out) ---

// The session history of the sync page: the first six sessions of the merged list.
Json sessionHistoryView(const Json& sessions, const i18n::Translator& t, common::EpochMs now);
// The archive browser: the first twelve sessions as "Live #n" buttons and the live details of the
// selected one (the first when `selectedId` names none of them).
Json archiveBrowserView(const Json& sessions, std::string_view selectedId,
                        const i18n::Translator& t, common::EpochMs now);
// The live details of one session; `offerExport` adds the "Export live" button.
Json liveDetailsView(const Json& session, const i18n::Translator& t, common::EpochMs now,
                     bool offerExport);
// The detail text of one activity entry ("Rose - 1,000 coins - Country: UAE").
std::string activityDetailText(const Json& entry, const i18n::Translator& t);

// The live archive browser (the first twelve sessions and the details of the selected one), as
// the pages that show it draw it. Published by the sync feature.
class ArchivePanel {
 public:
  virtual ~ArchivePanel() = default;
  [[nodiscard]] virtual Json archivePanel() = 0;
};

// The `sync` page (figures, uploads, diagnostics, settings backup, session history, recent logs)
// and the live archive, with the export and restore flows behind them. The diagnostics bundle and
// the settings backup are made of every feature's part.
class SyncFeature final : public Feature, public ArchivePanel {
 public:
  // `historyFolder`: where the automatic copies of the settings backup go (empty: none kept).
  explicit SyncFeature(FeatureContext& context, std::filesystem::path historyFolder = {});

  [[nodiscard]] std::vector<std::string_view> pages() const override { return {"sync"}; }
  [[nodiscard]] Json buildPage(std::string_view pageId) override;
  void addIntents(IntentTable& table) override;
  void started() override;
  void stop() override;
  [[nodiscard]] Json archivePanel() override;

  // --- the flows behind the buttons ---
  void copyDiagnostics();
  void saveDiagnostics();
  void exportLiveSession(const Json& session);
  void exportSettings();
  // `client` is the view that asked: without the native bridge its own file chooser is used.
  void importSettings(server::ClientId client);
  // Restores a backup's text (the second half of importSettings, once the text is known).
  void restoreSettingsText(const std::string& text);
  // Restores one of the automatic copies, by the name its list entry gave.
  void restoreEarlier(std::string_view name);
  // Keeps a copy of the settings backup when the settings changed since the last copy.
  void keepSettingsCopy();

  // The documents as they would be written now.
  [[nodiscard]] std::string diagnosticsText();
  [[nodiscard]] std::string settingsText();

 private:
  [[nodiscard]] bool canUpload() const;
  void report(std::string_view level, std::string_view area, std::string_view message,
              std::optional<Json> meta);
  void importFailed(const std::string& message);
  void scheduleSettingsCopy();
  [[nodiscard]] Json earlierBackupsView() const;

  FeatureContext& context_;
  std::string selectedSession_;
  std::optional<records::SettingsHistory> history_;
  std::string historyError_;  // the last copy's failure, logged once until a copy works again
  runtime::Timer historyTimer_;
  bool stopped_ = false;
  // Native replies and file choices that come back after the feature is gone are dropped.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kavro::shell::app
