/*
 * Draws the account page from the service link's current state and forwards the page's intents to
 * the service link or the feature context. The feature keeps no state beyond the context
 * reference, so each build reads sign-in, status and digits anew. Buttons carry the name and
 * arguments of the intent they send back, and those names must match the ones registered in the
 * intent table.
 */
#include "core/shell/features/account/account_feature.hpp"

#include <string>

#include "core/i18n/labels.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/view_kit.hpp"
#include "core/shell/frame/frame.hpp"

namespace kavro::shell::app {
namespace {

// Serves both as the order of the status buttons and as the values permitted for
// "runtimeStatus.set", so a button cannot offer a status the intent does not list.
constexpr std::string_view kStatuses[] = {"idle", "ready", "running", "error"};

}  // namespace

// The handlers capture `this`, so the table must not run them after the feature is destroyed.
void AccountFeature::addIntents(IntentTable& table) {
  table.add("signOut", {}, [this](const IntentArgs&) {
    context_.service().signOut();
    return IntentResult::done();
  });
  table.add("syncNow", {}, [this](const IntentArgs&) {
    context_.service().syncNow();
    return IntentResult::done();
  });
  table.add("runtimeStatus.set",
            {{"status", ArgType::kText, true, {std::begin(kStatuses), std::end(kStatuses)}}},
            [this](const IntentArgs& args) {
              context_.service().setRuntimeStatus(args.text("status"));
              return IntentResult::done();
            });
  table.add("statusMessage.set", {{"value"}}, [this](const IntentArgs& args) {
    context_.editStatusMessage(args.text("value"));
    return IntentResult::done();
  });
}

// The page id is ignored because pages() names only "account".
Json AccountFeature::buildPage(std::string_view /*pageId*/) {
  const i18n::Translator& t = context_.translator();
  ServiceLink& service = context_.service();
  Json out = Json::object();
  out["id"] = "account";
  out["kind"] = "account";
  // Stays null while signed out, so "connection" is present in either case and null means there is
  // no account to show.
  Json connection = nullptr;
  if (service.signedIn()) {
    std::string email = textOf(jsonPath(service.syncDocument(), {"setup", "account", "email"}));
    // The session record fills in when the sync document gives no email, for example when there is
    // no document yet.
    if (email.empty()) email = textOf(jsonPath(&service.sessionRecord(), {"user", "email"}));
    connection = Json::object();
    connection["title"] = t.translate("sidebar.accountConnection");
    connection["displayName"] =
        creatorDisplayName(service.syncDocument(), service.sessionRecord(), t);
    connection["email"] = email;
    connection["origin"] = service.serviceOrigin();
    // An empty notice means the sign-in is kept; otherwise the text tells the user that it is not.
    connection["storageNotice"] =
        service.keepsSignIn() ? std::string() : t.translate("account.signInNotKept");
    connection["signOut"] = actionJson("signOut", t.translate("account.signOut"), "log-out", true,
                                       intentJson("signOut"));
  }
  out["connection"] = std::move(connection);

  Json statuses = Json::array();
  for (std::string_view status : kStatuses) {
    Json args = Json::object();
    args["status"] = status;
    Json button = actionJson(status, i18n::runtimeStatusLabel(t, status), "circle", true,
                             intentJson("runtimeStatus.set", std::move(args)));
    button["selected"] = service.status() == status;
    statuses.push_back(std::move(button));
  }
  Json message = Json::object();
  message["label"] = t.translate("runtime.statusMessage");
  message["value"] = context_.statusMessage();
  // Holds just the intent's name, unlike the buttons: its "value" argument is the text the user
  // types, which is unknown while the page is built.
  message["intent"] = "statusMessage.set";
  Json runtime = Json::object();
  runtime["title"] = t.translate("runtime.title");
  runtime["statuses"] = std::move(statuses);
  runtime["message"] = std::move(message);
  // Enabled only while signed in and with no service work under way.
  runtime["syncNow"] = actionJson("syncNow", t.translate("runtime.syncNow"), "refresh-cw",
                                  service.signedIn() && !service.busy(), intentJson("syncNow"));
  out["runtime"] = std::move(runtime);

  // Decided once for the whole interface: the region's digits unless the creator picks one.
  Json choices = Json::array();
  for (i18n::Digits digits :
       {i18n::Digits::kRegion, i18n::Digits::kWestern, i18n::Digits::kArabicIndic}) {
    // The code is used three ways: as the button id, as the intent argument and as the end of the
    // label key.
    std::string code(i18n::digitsCode(digits));
    Json args = Json::object();
    args["digits"] = code;
    Json button = actionJson(code, t.translate("account.digits." + code), "circle", true,
                             intentJson("digits.set", std::move(args)));
    button["selected"] = t.digits() == digits;
    choices.push_back(std::move(button));
  }
  Json digits = Json::object();
  digits["title"] = t.translate("account.digits");
  digits["help"] = t.translate("account.digitsHelp");
  digits["choices"] = std::move(choices);
  out["digits"] = std::move(digits);
  return out;
}

}  // namespace kavro::shell::app
