// The application's features: one line per feature, in the order they are made. A feature that
// uses another's published interface comes after it.
#include <functional>
#include <memory>
#include <utility>

#include "core/shell/app/feature_list.hpp"
#include "core/shell/app/local_engine.hpp"
#include "core/shell/features/account/account_feature.hpp"
#include "core/shell/features/assets/assets_feature.hpp"
#include "core/shell/features/challenges/challenges_feature.hpp"
#include "core/shell/features/community/community_feature.hpp"
#include "core/shell/features/engine/engine_feature.hpp"
#include "core/shell/features/live_capture/live_capture_feature.hpp"
#include "core/shell/features/live_input/live_input_feature.hpp"
#include "core/shell/features/live_test/live_test_feature.hpp"
#include "core/shell/features/obs/obs_page.hpp"
#include "core/shell/features/overlays/overlays_feature.hpp"
#include "core/shell/features/overview/overview_feature.hpp"
#include "core/shell/features/release/release_feature.hpp"
#include "core/shell/features/settings/settings_feature.hpp"
#include "core/shell/features/social/social_feature.hpp"
#include "core/shell/features/sync/sync_feature.hpp"
#include "core/shell/features/tts/tts_feature.hpp"
#include "core/shell/features/web_dashboard/web_dashboard_feature.hpp"
#include "core/shell/frame/frame.hpp"

namespace kavro::shell::app {
namespace {

// Makes a feature, gives its ownership to the set and returns a reference for later features to
// use. Each feature has its own heap allocation, so the reference stays valid while `all` grows:
// only the owning pointers move.
class Builder {
 public:
  explicit Builder(FeatureSet& set) : set_(set) {}
  template <class T, class... Args>
  T& add(Args&&... args) {
    auto feature = std::make_unique<T>(std::forward<Args>(args)...);
    T& made = *feature;
    set_.all.push_back(std::move(feature));
    return made;
  }

 private:
  FeatureSet& set_;
};

// Returns null when there is no OBS dependency, which the caller has to handle. The hooks hold
// `context` by reference, so it must outlive the page.
std::unique_ptr<ObsPage> makeObsPage(FeatureContext& context, FeatureDeps& deps) {
  if (!deps.obs) return nullptr;
  ObsPage::Hooks hooks;
  hooks.changed = [&context] { context.viewChanged(); };
  hooks.setStatusMessage = [&context](i18n::LocalText text) {
    context.setStatusMessage(std::move(text));
  };
  hooks.setFailureMessage = [&context](i18n::LocalText text) {
    context.setFailureMessage(std::move(text));
  };
  hooks.publishOverlay = [&context](Json record) { context.overlay().publish(record); };
  hooks.copyText = [&context](std::string text) { context.copyText(std::move(text)); };
  // Read on each call rather than copied here, so a changed sound output is picked up by the next
  // call.
  hooks.soundOutput = [&context] { return context.engine().engine().ttsSettings().soundOutput; };
  return std::make_unique<ObsPage>(context.scheduler(), context.store(), deps.secrets,
                                   context.logs(), *deps.obs, context.translator(),
                                   context.localOverlayUrl(), std::move(hooks));
}

}  // namespace

FeatureSet makeFeatures(FeatureContext& context, FeatureDeps deps) {
  FeatureSet set;
  Builder features(set);
  std::unique_ptr<ObsPage> obsPage = makeObsPage(context, deps);
  // The raw pointer is taken before ownership moves into the set; the move leaves the page at the
  // same address, so the callbacks below can keep using it.
  ObsPage* obs = obsPage.get();
  if (obsPage) set.all.push_back(std::move(obsPage));
  // Stays empty without OBS. Calling an empty std::function throws, so whoever receives it must
  // test it first.
  std::function<ObsIndicator()> obsIndicator;
  if (obs) {
    obsIndicator = [obs] {
      return ObsIndicator{obs->status().connected, obs->status().connecting, obs->errorText()};
    };
  }
  // This copies the indicator, so it has to come before the frame is added, which moves the
  // original away. The three empty probes are filled in below, once the features they read exist.
  ReadinessProbes readiness{obsIndicator, {}, {}, {}};
  set.frame = &features.add<Frame>(context, deps.shell, std::move(obsIndicator));
  features.add<AccountFeature>(context);
  auto& liveInput = features.add<LiveInputFeature>(context);
  features.add<LiveTestFeature>(context, liveInput);
  features.add<LiveCaptureFeature>(context);
  auto& sync = features.add<SyncFeature>(context, deps.settingsHistory);
  features.add<WebDashboardFeature>(context, sync);
  auto& tts = features.add<TtsFeature>(context);
  auto& assets = features.add<AssetsFeature>(context);
  // `obs` is captured as a pointer value, since the local variable ends with this function. Null
  // gives a default view; otherwise connection, scene and source are read afresh on each call.
  features.add<EngineFeature>(context, liveInput, assets, [obs]() -> EngineObsView {
    if (!obs) return {};
    return {obs->status().connected, obs->settings().scene, obs->settings().source};
  });
  auto& release = features.add<ReleaseFeature>(context);
  // These lambdas refer to the features themselves, which the set owns, so they outlast this
  // function but not the set. All three must be assigned before `readiness` is moved into the
  // overview feature.
  readiness.assetCount = [&assets] { return assets.library().assets().size(); };
  readiness.ttsEnabled = [&tts] { return tts.settings().enabled; };
  readiness.releaseStatus = [&release] { return release.state().status; };
  features.add<OverviewFeature>(context, std::move(readiness));
  features.add<OverlaysFeature>(context);
  features.add<CommunityFeature>(context);
  features.add<SocialFeature>(context);
  features.add<ChallengesFeature>(context);
  features.add<SettingsFeature>(context);
  return set;
}

}  // namespace kavro::shell::app
