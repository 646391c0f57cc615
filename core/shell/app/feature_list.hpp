#pragma once

#include <filesystem>

#include <memory>
#include <vector>

#include "core/common/json.hpp"
#include "core/obs/obs_client.hpp"
#include "core/service/credential_store.hpp"
#include "core/shell/app/feature.hpp"
#include "core/shell/app/shell_state.hpp"

namespace kavro::shell::app {

// The frame around the pages, as the application asks it for the "shell" part of a view.
class ShellView {
 public:
  virtual ~ShellView() = default;
  [[nodiscard]] virtual Json buildShell() = 0;
};

// What some features need beyond the context, handed over once at start.
struct FeatureDeps {
  ShellState& shell;
  service::CredentialStore& secrets;
  // The OBS client on the core thread's io_context; without one there is no OBS feature.
  obs::ObsClient* obs = nullptr;
  // Where the automatic copies of the settings backup go; empty: none are kept.
  std::filesystem::path settingsHistory;
};

// Every feature of the application, in the order they are made (a feature made later may use
// what an earlier one publishes), and the frame among them.
struct FeatureSet {
  std::vector<std::unique_ptr<Feature>> all;
  ShellView* frame = nullptr;
};

// Defined in features/features.cpp: one line per feature.
FeatureSet makeFeatures(FeatureContext& context, FeatureDeps deps);

}  // namespace kavro::shell::app
