#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/common/json.hpp"
#include "core/engine/prepared_rule.hpp"
#include "core/shell/app/feature.hpp"
#include "core/shell/features/engine/rule_draft.hpp"

namespace kavro::assets {
struct LocalAsset;
}

namespace kavro::shell::app {

class AssetsFeature;
class SimulatorSource;

// What the engine page shows of the OBS connection.
struct EngineObsView {
  bool connected = false;
  std::string scene;
  std::string source;
};

// The `local-engine` page: the rule list with search and filters, the rule editor, the safety
// pause and keyboard test, demo events and load tests, the queue, diagnostics and history. Every
// change of the rule set is applied locally and saved to the service.
class EngineFeature final : public Feature {
 public:
  EngineFeature(FeatureContext& context, const SimulatorSource& simulator, AssetsFeature& assets,
                std::function<EngineObsView()> obs);
  ~EngineFeature() override;

  [[nodiscard]] std::vector<std::string_view> pages() const override { return {"local-engine"}; }
  [[nodiscard]] Json buildPage(std::string_view pageId) override;
  void addIntents(IntentTable& table) override;
  void stop() override;
  void addDiagnostics(records::DiagnosticsInputs& in) override;
  void addBackup(records::SettingsBackupInputs& in) override;
  void restoreBackup(const records::RestoredSettings& restored) override;

  // --- the page's operations ---
  void openNew();
  // False when no rule has the id (a sync removed it meanwhile).
  bool edit(std::string_view ruleId);
  void close();
  // False when nothing was saved (the edited rule is gone): the editor stays open.
  bool save();
  bool toggle(std::string_view ruleId);
  bool remove(std::string_view ruleId);
  bool test(std::string_view ruleId);
  void loadDemo();
  void demoEvent(std::string_view kind);
  void stressQueue();
  // Returns the number of jobs accepted.
  std::size_t heavySpam();
  bool keyboardTest();
  void clearQueue();
  void setPaused(bool paused);
  void setScanCodes(bool on);
  void setActiveScreen(std::int64_t number);
  // "Use in draft" of the asset library: the editor opens (or stays open) with the asset filled in.
  void useAsset(const assets::LocalAsset& asset);

  [[nodiscard]] const Json& draft() const { return draft_; }
  [[nodiscard]] Json& draft() { return draft_; }
  [[nodiscard]] bool editorOpen() const { return open_; }
  [[nodiscard]] const std::string& editingId() const { return editingId_; }
  [[nodiscard]] const std::string& keyboardTestKey() const { return keyboardKey_; }
  void setKeyboardTestKey(std::string key);
  [[nodiscard]] rules::RuleFilter& filter() { return filter_; }

 private:
  [[nodiscard]] Json buildEditor();
  [[nodiscard]] Json buildRuleRow(const Json& rule);
  [[nodiscard]] const Json* findRule(std::string_view ruleId) const;
  [[nodiscard]] std::string giftPicture(std::string_view imageUrl) const;
  void resetDraft();
  void status(i18n::LocalText text);
  [[nodiscard]] IntentResult setDraftField(const std::string& field, const Json& value);
  // The rules as the list reads them, in rule-set order.
  [[nodiscard]] std::vector<const rules::IndexedRule*> indexedRules();

  FeatureContext& context_;
  const SimulatorSource& simulator_;
  AssetsFeature& assets_;
  std::function<EngineObsView()> obs_;

  Json draft_;
  std::string editingId_;
  bool open_ = false;
  bool displayOpen_ = false;
  rules::RuleFilter filter_;
  bool scanCodes_ = false;
  std::string keyboardKey_ = "F13";
  // The list's reading of each rule, kept per prepared rule of the engine (an unchanged rule keeps
  // its preparation there), so an edit re-reads one rule and a keystroke in the search none.
  struct IndexEntry {
    engine::PreparedRulePtr rule;
    rules::IndexedRule indexed;
  };
  std::unordered_map<const engine::PreparedRule*, IndexEntry> index_;
  bool stopped_ = false;
  // Ends with the feature: a file picker's late reply finds nothing to fill.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kavro::shell::app
