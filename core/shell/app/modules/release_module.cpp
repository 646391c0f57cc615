/*
 * Draws the release page as JSON and passes its two intents to a release checker that the module
 * owns. The checker holds the state of the check; its callback only marks the application dirty,
 * and the next buildView() reads the new state. What the host reports about itself replaces the
 * values fixed at build time, both in the figures and in the platform key set before a check.
 * Status strings such as "checking" and "available" decide which buttons are offered and which
 * intents have an effect.
 */
#include "core/shell/app/modules/release_module.hpp"

#include "core/common/value.hpp"
#include "core/shell/app/application.hpp"
#include "core/shell/app/view_models.hpp"
#include "core/i18n/formats.hpp"
#include "core/i18n/labels.hpp"

#ifndef KAVRO_APP_VERSION
// Applies when the build defines no version. The checker is created with it, and the page shows it
// as installed until the host reports a version.
#define KAVRO_APP_VERSION "0.1.13"
#endif

namespace kavro::shell::app {
namespace {

Json tile(std::string_view id, std::string label, bool ready, std::string text) {
  return Json{{"id", id}, {"label", std::move(label)}, {"ready", ready}, {"text", std::move(text)}};
}

}  // namespace

// Decided at compile time by the compiler's target macros, in both the GCC/Clang and the MSVC
// spelling. A build for an ARM Mac gives "macos-aarch64"; a target that is neither Windows nor
// Apple counts as "linux", and another architecture ends in "-unknown".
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

// The service client is dereferenced here, so the application must have one before it creates this
// module. The callbacks capture `this`, which ties them to the module's address. The platform key
// given here is a starting value that checkRelease() replaces.
ReleaseModule::ReleaseModule(Application& app) : app_(app) {
  // The page reads the check's state at every build; a change only needs a push.
  checker_ = std::make_unique<service::ReleaseChecker>(
      *app_.serviceClient(), [this](std::string_view key) { return app_.translate(key); },
      [this](const service::ReleaseState&) {
        if (!stopped_) app_.markDirty();
      },
      KAVRO_APP_VERSION, buildPlatformKey());
}

bool ReleaseModule::ownsPage(std::string_view pageId) const {
  return pageId == "release";
}

void ReleaseModule::stop() {
  // Does not cancel a running check; it only keeps later state changes from marking the
  // application dirty.
  stopped_ = true;
}

std::string ReleaseModule::platformKey() const {
  const auto& info = app_.state().runtimeInfo;
  // Both halves must come from the host. With platform "linux" and an empty arch the whole build
  // key is used, never a mix of the two sources.
  if (info && info->platform && info->arch && !info->platform->empty() && !info->arch->empty()) {
    return *info->platform + "-" + *info->arch;
  }
  return buildPlatformKey();
}

void ReleaseModule::checkRelease() {
  // Set anew before each check, because the host's runtime info may have arrived since the
  // constructor ran.
  checker_->setPlatformKey(platformKey());
  checker_->checkRelease(app_.serviceOrigin());
}

void ReleaseModule::installRelease() {
  checker_->installRelease(app_.bridge());
}

bool ReleaseModule::handleIntent(server::ClientId, std::string_view name, const Json&) {
  // A reference into the checker's state, so it must not be read again after a call below that can
  // change that state.
  const std::string& status = checker_->state().status;
  if (name == "release.check") {
    // A stale view may still offer the button: the same rule as its enabled flag.
    if (status != "checking" && status != "installing") checkRelease();
    return true;
  }
  // Returns true even when the status makes it do nothing: the result says that the name belongs
  // to this module, not that work was started.
  if (name == "release.install") {
    if (status == "available") installRelease();
    return true;
  }
  return false;
}

Json ReleaseModule::buildView(std::string_view) {
  const i18n::Translator& t = app_.translator();
  const AppState& app = app_.state();
  const service::ReleaseState& release = checker_->state();
  bool bridge = app_.bridge() != nullptr;
  const auto& info = app.runtimeInfo;
  // Joins two cases into one empty optional, no runtime info at all and info without this member,
  // so that value_or() below covers both.
  auto infoText = [&](const std::optional<std::string> RuntimeInfo::*member) {
    return info && (*info).*member ? *((*info).*member) : std::optional<std::string>();
  };

  Json out = Json::object();
  out["id"] = "release";
  out["kind"] = "release";
  out["title"] = t.translate("release.title");
  out["figures"] = Json::array(
      {labelledJson("installed", t.translate("release.installed"),
                    infoText(&RuntimeInfo::version).value_or(KAVRO_APP_VERSION)),
       labelledJson("latest", t.translate("release.latest"),
                    release.version ? *release.version : t.translate("release.unknown")),
       labelledJson("update", t.translate("release.update"), releaseStatusLabel(t, release.status)),
       labelledJson(
           "platform", t.translate("release.platform"),
           infoText(&RuntimeInfo::platform)
               .value_or(t.translate(bridge ? "release.unknown" : "release.nativeRuntimePreview"))),
       labelledJson("arch", t.translate("release.arch"),
                    infoText(&RuntimeInfo::arch)
                        .value_or(bridge ? t.translate("release.unknown") : "webview"))});

  // The first three tiles depend on the native bridge, and their text switches with the same flag.
  // The last two are reported ready with or without a bridge.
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

  // With a publication date and no notes this becomes the published sentence, a space, and the
  // external steps text; without a date it starts directly with the notes or the steps.
  std::string detail;
  if (common::isSet(release.pubDate)) {
    detail = t.translate("release.published",
                         {{"time", i18n::formatDateTime(i18n::TimeValue::fromJson(&release.pubDate))}}) +
             " ";
  }
  detail += common::isSet(release.notes) ? common::textOf(release.notes)
                                         : t.translate("release.externalSteps");
  out["check"] = Json{{"status", release.status},
                      {"statusLabel", releaseStatusLabel(t, release.status)},
                      {"message", release.message},
                      {"detail", std::move(detail)}};

  Json actions = Json::array();
  bool busy = release.status == "checking" || release.status == "installing";
  actions.push_back(actionJson("checkUpdates", t.translate("release.checkUpdates"), "refresh-cw",
                               !busy, intentJson("release.check")));
  // During an installation the button stays in place but is disabled. In the "available" state it
  // is enabled only if the release has a URL.
  if (release.status == "available" || release.status == "installing") {
    actions.push_back(actionJson("installUpdate", t.translate("release.installUpdate"), "download",
                                 release.status != "installing" && !release.url.empty(),
                                 intentJson("release.install")));
  }
  out["actions"] = std::move(actions);
  return out;
}

}  // namespace kavro::shell::app
