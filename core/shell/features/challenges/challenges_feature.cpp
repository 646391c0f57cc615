/*
 * Connects the challenges page to the application: it reads the synced record, has the page built
 * from it, and handles the select, preview and copy intents. Selecting only changes selected_,
 * which the next buildPage call uses to choose the live block. Preview and copy go through
 * actions_, and both read the current sync document or widget access when they run, so nothing
 * synced is cached here.
 */
#include "core/shell/features/challenges/challenges_feature.hpp"

#include <utility>

#include "core/shell/app/service_link.hpp"
#include "core/shell/features/challenges/challenge_settings.hpp"

namespace kavro::shell::app {
namespace {

using mirror::MirrorActions;

// In milliseconds, so a challenge preview is requested for 3.5 seconds.
constexpr std::int64_t kPreviewMs = 3500;

// Supplies the permitted values of the "key" argument from the same array the page loops over, so
// cards and intents accept the same widgets.
std::vector<std::string_view> widgetKeys() {
  return {std::begin(challenges::kWidgets), std::end(challenges::kWidgets)};
}

}  // namespace

// Merged afresh on every call, so a page or preview reflects the sync document as it is at that
// moment.
Json ChallengesFeature::settings() {
  return challenges::settingsOver(
      mirror::syncedRecord(context_.service().syncDocument(), "challenges"));
}

Json ChallengesFeature::buildPage(std::string_view /*pageId*/) {
  return challenges::challengesPage(context_.translator(), mirror::widgetAccess(context_),
                                    settings(), selected_);
}

void ChallengesFeature::addIntents(IntentTable& table) {
  table.add("challenges.select", {{"key", ArgType::kText, true, widgetKeys()}},
            [this](const IntentArgs& args) {
              selected_ = args.text("key");
              return IntentResult::done();
            });
  table.add("challenges.preview", {{"key", ArgType::kText, true, widgetKeys()}},
            [this](const IntentArgs& args) {
              const i18n::Translator& t = context_.translator();
              const std::string key = args.text("key");
              std::string label = challenges::widgetLabel(t, key);
              actions_.preview(
                  label, challenges::previewText(settings(), key), kPreviewMs,
                  {"challenges", "Challenge preview shown for " + key + ".", Json{{"key", key}}},
                  i18n::LocalText("challenges.previewShown")
                      .label("label", challenges::widgetLabelKey(key)));
              return IntentResult::done();
            });
  table.add(
      "challenges.copy",
      {{"key", ArgType::kText, true, widgetKeys()}, {"alternate", ArgType::kBool, false}},
      [this](const IntentArgs& args) {
        // The argument is optional, so its presence is checked before it is read; leaving it out
        // means the primary link.
        bool alternate = args.has("alternate") && args.flag("alternate");
        std::string url =
            challenges::widgetUrl(mirror::widgetAccess(context_), args.text("key"), alternate);
        // widgetPath knows every key in kWidgets, so for those keys widgetUrl returns early only
        // when the token is missing.
        if (url.empty()) return IntentResult::refuse("no widget link without a widget token");
        actions_.copy(
            url, mirror::LogLine{"challenges", "Challenge widget link copied.", Json{{"url", url}}},
            context_.translator().translate("challenges.copied"),
            MirrorActions::ClipboardFailure::kStops);
        return IntentResult::done();
      });
}

}  // namespace kavro::shell::app
