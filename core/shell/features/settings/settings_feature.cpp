/*
 * Keeps an editable draft of the synced account and saves it in two requests: one sends the
 * record, the next fetches a fresh sync document and applies it. Each edit and page build first
 * passes through refresh, which replaces the draft only when the synced account has changed. A
 * save runs from save to fetchAndApply and leaves through finished, directly or by way of failed,
 * unless the feature was stopped meanwhile. The saving flag stays set across both requests, and
 * answers are matched against the session token they were sent with.
 */
#include "core/shell/features/settings/settings_feature.hpp"

#include <exception>
#include <utility>

#include "core/common/note.hpp"
#include "core/common/value.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/view_kit.hpp"
#include "core/shell/features/settings/account_settings.hpp"

namespace kavro::shell::app {
namespace {

constexpr std::string_view kFallback = "Could not save settings.";

// The service's own words when it gave some, else this app's sentence in the interface's language.
std::string failureText(const std::optional<service::ServiceError>& error,
                        const i18n::Translator& t) {
  // An error that carries exactly this fallback sentence counts as having no message of its own,
  // so the user gets the translated text instead of the English one.
  if (error && !error->message.empty() && error->message != kFallback) return error->message;
  return t.translate("message.settingsSaveFailed");
}

}  // namespace

const Json& SettingsFeature::draft() {
  refresh();
  return draft_;
}

// Compares with the synced record last seen, not with the draft, so local edits survive repeated
// builds. With "Ana" synced and "Anna" typed, another sync of "Ana" keeps the edit, while a sync
// of "Bea" replaces the whole draft.
void SettingsFeature::refresh() {
  Json synced = account_settings::accountOf(context_.service().syncDocument());
  if (draft_.is_null() || synced != syncedSeen_) {
    // Copied before the move on the next line, which empties synced.
    syncedSeen_ = synced;
    draft_ = std::move(synced);
  }
}

Json SettingsFeature::buildPage(std::string_view /*pageId*/) {
  ServiceLink& service = context_.service();
  // Filled by position, so the order must follow the members of PageState.
  account_settings::PageState state{
      saving_,
      service.busy(),
      service.signedIn(),
      service.serviceOrigin(),
      error_,
      originChangeView(context_.translator(), service.serviceOrigin(), service.pendingOrigin())};
  return account_settings::settingsPage(context_.translator(), draft(), state);
}

void SettingsFeature::addIntents(IntentTable& table) {
  std::vector<std::string_view> fields(std::begin(account_settings::kTextFields),
                                       std::end(account_settings::kTextFields));
  std::vector<std::string_view> preferences(std::begin(account_settings::kPreferences),
                                            std::end(account_settings::kPreferences));
  table.add("settings.set", {{"field", ArgType::kText, true, fields}, {"value"}},
            [this](const IntentArgs& args) {
              // Refreshing before the write matters: a sync document that arrived since the last
              // build would otherwise be noticed at the next one and overwrite this edit.
              refresh();
              draft_[args.text("field")] = args.text("value");
              return IntentResult::done();
            });
  table.add("settings.toggle", {{"preference", ArgType::kText, true, preferences}},
            [this](const IntentArgs& args) {
              refresh();
              Json& prefs = draft_["preferences"];
              std::string name = args.text("preference");
              // Flips the draft's current value, so the same intent sent twice restores it.
              prefs[name] = !common::fieldSet(prefs, name);
              return IntentResult::done();
            });
  table.add("settings.save", {}, [this](const IntentArgs&) {
    save();
    return IntentResult::done();
  });
}

// Everything that can refuse the save comes before saving_ is set. Such a refusal still passes
// through failed and finished, which then leave the service's saving state alone.
void SettingsFeature::save() {
  ServiceLink& service = context_.service();
  // A sign-in or "Sync now" under way holds the same busy state.
  if (saving_ || service.busy()) return;
  const service::ServerSession* session = service.session();
  if (session == nullptr) return failed(context_.translator().translate("token.required"));
  account_settings::Prepared prepared = account_settings::prepareForSave(draft());
  if (prepared.problem) return failed(*prepared.problem);

  // Set before the request goes out, so that a second save returns at the guard above and the
  // answer finds a flag to clear.
  saving_ = true;
  error_.clear();
  service.setSettingsSaving(true);
  context_.setErrorNotice("");
  context_.viewChanged();
  std::string origin = service.serviceOrigin();
  // Copied because the session belongs to the service and may be replaced while the request is
  // under way; the copy also supplies the token that the answer is checked against.
  service::ServerSession signedIn = *session;
  // stop() and the destructor release the only shared owner, which makes this weak pointer expire.
  // The callback must test it before touching this.
  std::weak_ptr<int> alive = alive_;
  service.client().saveFeatureConfig(
      origin, signedIn, "settings.account", prepared.record,
      [this, alive, origin, signedIn](service::ServiceResult<Json> result) mutable {
        if (alive.expired()) return;
        // A changed session ends the save silently, with neither a notice nor a log line.
        if (!sameSession(signedIn.token)) return finished();
        if (!result.ok()) return failed(failureText(result.error, context_.translator()));
        // The save is not finished yet: saving_ remains set until the fetch ends.
        fetchAndApply(std::move(origin), std::move(signedIn));
      });
}

void SettingsFeature::fetchAndApply(std::string origin, service::ServerSession signedIn) {
  std::weak_ptr<int> alive = alive_;
  context_.service().client().fetchDesktopSync(
      origin, signedIn,
      [this, alive, origin, token = signedIn.token](service::ServiceResult<Json> result) {
        if (alive.expired()) return;
        if (!sameSession(token)) return finished();
        if (!result.ok()) return failed(failureText(result.error, context_.translator()));
        ServiceLink& service = context_.service();
        // A document of another server or an earlier sign-in is never applied.
        const service::ServerSession* now = service.session();
        // The origin is compared too, since the token test alone does not show that the app has
        // been pointed at another server.
        if (now == nullptr || now->token != token || service.serviceOrigin() != origin) {
          return finished();
        }
        service.applySyncDocument(*result.value);
        // Read after the document was applied, so this is the handle as the service now holds it.
        // An empty handle leaves the capture username as it was.
        std::string handle = account_settings::bareHandle(
            common::textField(account_settings::accountOf(service.syncDocument()), "tiktokHandle"));
        if (!handle.empty()) service.capture().setUsername(handle);
        context_.setStatusMessage(context_.translator().translate("message.synced"));
        service.setSyncState("online");
        finished();
      });
}

bool SettingsFeature::sameSession(const std::string& token) const {
  // An answer to a session signed out meanwhile (or replaced by another sign-in) belongs to no
  // one here: neither its document nor its error is shown.
  const service::ServerSession* session = context_.service().session();
  return session != nullptr && session->token == token;
}

// The text goes to the page, the notice and the log. The page keeps showing it until the next save
// gets past its checks and clears error_.
void SettingsFeature::failed(std::string text) {
  error_ = text;
  context_.setErrorNotice(text);
  // A failing log write must not skip finished(), or saving_ would stay set and block every later
  // save.
  try {
    context_.logs().writeLog("error", "settings", text, Json::object());
  } catch (const std::exception& error) {
    common::operatorNote("settings", std::string("log line not stored: ") + error.what());
  }
  finished();
}

// Clears the service's saving state only if this feature had set it. A save refused at the start
// arrives here with saving_ false.
void SettingsFeature::finished() {
  if (saving_) context_.service().setSettingsSaving(false);
  saving_ = false;
  context_.viewChanged();
}

}  // namespace kavro::shell::app
