#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/i18n/localisation.hpp"
#include "core/shell/app/feature.hpp"
#include "core/shell/app/feature_list.hpp"
#include "core/shell/app/shell_state.hpp"

namespace kavro::shell::app {

// What the frame shows of OBS: the connection and the last failure (empty when none).
struct ObsIndicator {
  bool connected = false;
  bool connecting = false;
  std::string error;
};
// Figures from the local records that the top bar's notifications show.
struct RecordFigures {
  std::size_t errorsAndWarnings = 0;  // log entries of level "error" or "warning"
  std::size_t pendingLogs = 0;        // at most 50 are counted
  std::size_t pendingSessions = 0;    // at most 20 are counted
  Json recentLogs = Json::array();    // the five newest log entries
};

// Reads the figures from a list of log records (newest first).
RecordFigures recordFiguresFromLogs(const Json& logs, std::size_t pendingLogs,
                                    std::size_t pendingSessions);

// What the bell counts besides the records: a live input failure, an OBS failure, failed jobs.
struct AlertFigures {
  bool liveInputError = false;
  bool obsError = false;
  std::uint64_t failedJobs = 0;
};
std::size_t notificationCount(const RecordFigures& records, const AlertFigures& alerts);

// The display name in the top bar: the synced account's, else the session's, else the default.
// `syncDocument` may be null; `session` is the session record (null when signed out).
std::string creatorDisplayName(const Json* syncDocument, const Json& session,
                               const i18n::Translator& translator);
// The first two characters of a name, upper-cased.
std::string avatarInitials(std::string_view name);
// "{current} of {total} pages in this section" for the page.
std::string sectionProgressText(const i18n::Translator& translator, std::string_view pageId);

// The frame around every page: the sign-in screen (with its form), the sidebar, the top bar with
// the notifications, the page header and the page tabs. It answers the sign-in form, the bell
// and the upload button.
class Frame final : public Feature, public ShellView {
 public:
  // `obs` reads the OBS feature's state; empty without OBS.
  Frame(FeatureContext& context, ShellState& shell, std::function<ObsIndicator()> obs);

  void addIntents(IntentTable& table) override;
  void recordsChanged() override { figures_.reset(); }

  // The "shell" part of a view message.
  [[nodiscard]] Json buildShell() override;

  // --- the sign-in form ---
  [[nodiscard]] const std::string& signInEmail() const { return email_; }
  [[nodiscard]] const std::string& signInPassword() const { return password_; }
  // Bumped whenever the core clears the password field, so the view clears its own.
  [[nodiscard]] std::uint64_t passwordGeneration() const { return passwordGeneration_; }
  void signIn();
  // The notice that live events may have been missed while the input gets no answers; null when
  // it is healthy.
  [[nodiscard]] Json missedEventsView() const;

 private:
  [[nodiscard]] const RecordFigures& recordFigures();
  [[nodiscard]] AlertFigures alertFigures() const;
  [[nodiscard]] Json signInView() const;
  [[nodiscard]] Json sidebarView() const;
  [[nodiscard]] Json captureView() const;
  [[nodiscard]] Json notificationsView(const RecordFigures& figures) const;
  [[nodiscard]] Json notificationPopover(const RecordFigures& figures, std::size_t count) const;
  [[nodiscard]] Json topbarView(const RecordFigures& figures) const;
  [[nodiscard]] Json stageView() const;
  [[nodiscard]] Json headerView() const;
  [[nodiscard]] Json tabsView() const;
  [[nodiscard]] Json pageLink(std::string_view id, std::string_view labelKey) const;
  [[nodiscard]] std::string displayName() const;

  FeatureContext& context_;
  ShellState& shell_;
  [[nodiscard]] ObsIndicator obsIndicator() const { return obs_ ? obs_() : ObsIndicator{}; }

  std::function<ObsIndicator()> obs_;
  std::string email_;
  std::string password_;
  std::uint64_t passwordGeneration_ = 0;
  std::optional<RecordFigures> figures_;
};

}  // namespace kavro::shell::app
