/*
 * Builds the release page as JSON and connects its two buttons to a release checker that does the
 * checking and installing. The checker owns the state; buildPage and the intent handlers read it
 * afresh, so nothing about a check is stored here. Control runs from an intent to checkRelease or
 * installRelease, then through the checker's callback to viewChanged, after which the page can be
 * built again. The platform entry and several figures come from what the host reports about
 * itself, with values from this build as the fallback.
 */
#include "core/shell/features/release/release_feature.hpp"

#include "core/common/value.hpp"
#include "core/common/version.hpp"
#include "core/i18n/formats.hpp"
#include "core/i18n/labels.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/view_kit.hpp"

namespace kavro::shell::app {
namespace {

// One entry of the bridges card; the label and text arrive already translated and are moved into
// the object.
Json tile(std::string_view id, std::string label, bool ready, std::string text) {
  return Json{{"id", id}, {"label", std::move(label)}, {"ready", ready}, {"text", std::move(text)}};
}

}  // namespace

// Decided entirely by the preprocessor, so the result is the same for the life of the binary. Each
// architecture is tested under two macro spellings because GCC and Clang define one and MSVC the
// other. A target that is neither Windows nor Apple counts as linux, and another architecture
// gives for example "linux-unknown".
std::string buildPlatformKey() {
#if defined(_WIN32)
  std::string platform = "windows";
#elif defined(__APPLE__)
  std::string platform = "macos";
#else
  std::string platform = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  return platform + "-x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return platform + "-aarch64";
#else
  return platform + "-unknown";
#endif
}

// The checker gets the build's platform key here only as a starting value; checkRelease replaces
// it before each check. Both callbacks capture this, so the feature must stay at the same address
// while the checker can still call them.
ReleaseFeature::ReleaseFeature(FeatureContext& context) : context_(context) {
  // The page reads the check's state at every build; a change only needs a push.
  checker_ = std::make_unique<service::ReleaseChecker>(
      context_.service().client(),
      [this](std::string_view key) { return context_.translator().translate(key); },
      [this](const service::ReleaseState&) {
        // After stop() a late state change is dropped here and the context is no longer called.
        if (!stopped_) context_.viewChanged();
      },
      std::string(common::kAppVersion), buildPlatformKey());
}

void ReleaseFeature::stop() {
  stopped_ = true;
}

// The host's pair is used only when both halves are present and not empty; otherwise the build's
// key is taken whole. A host that reports "windows" without an architecture therefore never gets
// its platform joined to the build's architecture.
std::string ReleaseFeature::platformKey() const {
  const auto& info = context_.runtimeInfo();
  if (info && info->platform && info->arch && !info->platform->empty() && !info->arch->empty()) {
    return *info->platform + "-" + *info->arch;
  }
  return buildPlatformKey();
}

void ReleaseFeature::checkRelease() {
  // The key is set again before every check because the host may have reported its platform after
  // the constructor ran.
  checker_->setPlatformKey(platformKey());
  checker_->checkRelease(context_.service().serviceOrigin());
}

// The bridge is fetched at the time of the call rather than kept, and it can be null, as the test
// in buildPage shows.
void ReleaseFeature::installRelease() {
  checker_->installRelease(context_.bridge());
}

void ReleaseFeature::addIntents(IntentTable& table) {
  // A stale view may still offer a button: the same rules as their enabled flags.
  table.add("release.check", {}, [this](const IntentArgs&) {
    const std::string& status = checker_->state().status;
    // A request during a running check or installation is ignored, and the intent still answers
    // done, so the caller sees no refusal.
    if (status != "checking" && status != "installing") checkRelease();
    return IntentResult::done();
  });
  table.add("release.install", {}, [this](const IntentArgs&) {
    if (checker_->state().status == "available") installRelease();
    return IntentResult::done();
  });
}

// Reads everything at the moment of the call: translations, checker state, bridge and runtime
// info. A change of language or of host data therefore appears at the next build without any
// update step here.
Json ReleaseFeature::buildPage(std::string_view) {
  const i18n::Translator& t = context_.translator();
  const service::ReleaseState& release = checker_->state();
  bool bridge = context_.bridge() != nullptr;
  const std::optional<RuntimeInfo>& info = context_.runtimeInfo();
  // Reads one optional member of the runtime info through a member pointer. Missing info and a
  // missing member both give an empty optional, so each figure below can name its own fallback
  // with value_or.
  auto infoText = [&](const std::optional<std::string> RuntimeInfo::*member) {
    return info && (*info).*member ? *((*info).*member) : std::optional<std::string>();
  };

  Json out = Json::object();
  out["id"] = "release";
  out["kind"] = "release";
  out["title"] = t.translate("release.title");
  // A known version wins over the status: if the state holds a version, it is shown even while a
  // new check runs. Without one, "idle" gives the not-checked text and any other status the
  // unknown text.
  out["figures"] = Json::array(
      {labelledJson("installed", t.translate("release.installed"),
                    infoText(&RuntimeInfo::version).value_or(std::string(common::kAppVersion))),
       // Before the first check nothing is known yet, which is not the same as unknown.
       labelledJson("latest", t.translate("release.latest"),
                    release.version            ? *release.version
                    : release.status == "idle" ? t.translate("release.notChecked")
                                               : t.translate("release.unknown")),
       labelledJson("update", t.translate("release.update"), releaseStatusLabel(t, release.status)),
       labelledJson(
           "platform", t.translate("release.platform"),
           infoText(&RuntimeInfo::platform)
               .value_or(t.translate(bridge ? "release.unknown" : "release.nativeRuntimePreview"))),
       labelledJson("arch", t.translate("release.arch"),
                    infoText(&RuntimeInfo::arch)
                        .value_or(bridge ? t.translate("release.unknown") : "webview")),
       // The window backend the host chose (WebKitGTK, WebView2 or a browser in app mode).
       labelledJson("window", t.translate("release.window"),
                    infoText(&RuntimeInfo::window).value_or(t.translate("release.unknown")))});

  // The first three tiles are ready only when a host bridge exists, and their text changes with
  // it. The audio and overlay tiles are marked ready whether or not there is a bridge.
  out["bridges"] = Json{
      {"title", t.translate("release.bridgeTitle")},
      {"help", t.translate("release.bridgeHelp")},
      {"tiles", Json::array({tile("nativeRuntime", t.translate("release.nativeRuntime"), bridge,
                                  t.translate(bridge ? "release.nativeRuntimeReady"
                                                     : "release.nativeRuntimePreview")),
                             tile("filePicker", t.translate("release.filePicker"), bridge,
                                  t.translate(bridge ? "release.filePickerReady"
                                                     : "release.filePickerPreview")),
                             tile("assetValidation", t.translate("release.assetValidation"), bridge,
                                  t.translate(bridge ? "release.assetValidationReady"
                                                     : "release.assetValidationPreview")),
                             tile("audioBridge", t.translate("release.audioBridge"), true,
                                  t.translate("release.audioBridgeReady")),
                             tile("overlayBridge", t.translate("release.overlayBridge"), true,
                                  t.translate("release.overlayBridgeReady"))})}};

  out["checklist"] =
      Json::array({t.translate("release.installerReady"), t.translate("release.queueActive"),
                   t.translate("release.keyboardActive"), t.translate("release.errorSync")});

  // Built in two steps: an optional publication sentence ending in a space, then the release notes
  // or a fixed hint about the external steps. Without a date the text starts directly with the
  // second part.
  std::string detail;
  if (common::isSet(release.pubDate)) {
    detail = t.translate(
                 "release.published",
                 {{"time", i18n::formatDateTime(t, i18n::TimeValue::fromJson(&release.pubDate))}}) +
             " ";
  }
  detail += common::isSet(release.notes) ? common::textOf(release.notes)
                                         : t.translate("release.externalSteps");
  // A message key takes precedence and is translated now, so that message follows the current
  // language; the plain message is used only when the key is empty.
  out["check"] = Json{
      {"status", release.status},
      {"statusLabel", releaseStatusLabel(t, release.status)},
      {"message", release.messageKey.empty() ? release.message : t.translate(release.messageKey)},
      {"detail", std::move(detail)}};

  Json actions = Json::array();
  bool busy = release.status == "checking" || release.status == "installing";
  actions.push_back(actionJson("checkUpdates", t.translate("release.checkUpdates"), "refresh-cw",
                               !busy, intentJson("release.check")));
  // The install button stays visible during an installation but disabled. With "available" it is
  // enabled only if the release has a URL; with "installing" it is disabled even with one; with
  // any other status it is left out.
  if (release.status == "available" || release.status == "installing") {
    actions.push_back(actionJson("installUpdate", t.translate("release.installUpdate"), "download",
                                 release.status != "installing" && !release.url.empty(),
                                 intentJson("release.install")));
  }
  out["actions"] = std::move(actions);
  return out;
}

}  // namespace kavro::shell::app
