/*
 * Builds the JSON pieces that views are assembled from, and reads values out of JSON documents
 * whose members may be missing. The builders nest: a page or web link is an intentJson call with
 * one argument, and an intent goes into the action a button is drawn from. The readers pass
 * pointers along with null standing for a missing value, so one lookup can feed the next without a
 * check at each call. Nothing is remembered between calls; the single static is an empty list that
 * stays constant.
 */
#include "core/shell/app/view_kit.hpp"

#include <utility>

#include "core/common/value.hpp"
#include "core/i18n/formats.hpp"
#include "core/shell/app/pages.hpp"

namespace kavro::shell::app {

Json intentJson(std::string_view name, Json args) {
  Json out = Json::object();
  out["name"] = name;
  // Args that are not an object, null included, become an empty object, so the receiver can look
  // up members without testing the type first.
  out["args"] = args.is_object() ? std::move(args) : Json::object();
  return out;
}

Json navigateIntent(std::string_view pageId) {
  Json args = Json::object();
  args["page"] = pageId;
  return intentJson("navigate", std::move(args));
}

Json openExternalIntent(std::string_view url) {
  Json args = Json::object();
  args["url"] = url;
  return intentJson("openExternal", std::move(args));
}

Json actionJson(std::string_view id, std::string label, std::string_view icon, bool enabled,
                Json intent) {
  Json out = Json::object();
  out["id"] = id;
  out["label"] = std::move(label);
  out["icon"] = icon;
  out["enabled"] = enabled;
  out["intent"] = std::move(intent);
  return out;
}

Json originChangeView(const i18n::Translator& t, std::string_view current,
                      const std::optional<std::string>& pending) {
  if (!pending) return nullptr;
  return Json{{"title", t.translate("settingsDesktop.originChangeTitle")},
              {"text", t.translate("settingsDesktop.originChangeText",
                                   {{"origin", i18n::isolate(*pending)},
                                    {"current", i18n::isolate(current)}})},
              {"origin", *pending},
              {"current", current},
              {"actions",
               Json::array({actionJson("confirmOrigin", t.translate("settingsDesktop.originSwitch"),
                                       "log-out", true, intentJson("sync.confirmOrigin")),
                            actionJson("keepOrigin", t.translate("settingsDesktop.originKeep"),
                                       "lock", true, intentJson("sync.keepOrigin"))})}};
}

// Works on its own copy of the action. Without a pending call it comes back as it was, so an
// action that was already disabled stays disabled and no busy member is added.
Json pendingAction(Json action, bool pending) {
  if (pending) {
    action["enabled"] = false;
    action["busy"] = true;
  }
  return action;
}

Json labelledJson(std::string_view id, std::string label, std::string value) {
  return Json{{"id", id}, {"label", std::move(label)}, {"value", std::move(value)}};
}

Json formField(std::string_view id, std::string_view type, std::string label, Json value,
               bool enabled, std::string_view intent) {
  Json out = Json::object();
  out["id"] = id;
  out["type"] = type;
  out["label"] = std::move(label);
  out["value"] = std::move(value);
  out["placeholder"] = "";
  out["enabled"] = enabled;
  out["intent"] = intent;
  return out;
}

// The test at the top of the loop stops the walk after a missing link, and the last lookup may
// still yield null. With no keys the result is value itself.
const Json* jsonPath(const Json* value, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (!value) return nullptr;
    value = common::field(*value, key);
  }
  return value;
}

std::string textOf(const Json* value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

const Json* liveSnapshotOf(const Json* syncDocument) {
  const Json* snapshot = syncDocument ? common::field(*syncDocument, "liveSnapshot") : nullptr;
  return snapshot && snapshot->is_object() ? snapshot : nullptr;
}

std::string snapshotCount(const i18n::Translator& t, const Json* snapshot, std::string_view key) {
  const Json* value = snapshot ? common::field(*snapshot, key) : nullptr;
  return i18n::formatCount(t, value && value->is_number() ? value->get<double>() : 0);
}

const Json& listField(const Json* object, std::string_view key) {
  // Static because a reference is returned: a local list would be gone before the caller reads it.
  // Otherwise the reference points into the caller's object and is valid only as long as that
  // object is.
  static const Json kEmpty = Json::array();
  const Json* value = object ? common::field(*object, key) : nullptr;
  return value && value->is_array() ? *value : kEmpty;
}

std::string_view captureTone(std::string_view status) {
  if (status == "connected") return "ok";
  if (status == "connecting") return "warning";
  if (status == "error") return "danger";
  return "idle";
}

std::string_view pageIcon(std::string_view pageId) {
  const PageInfo* page = findPage(pageId);
  return page ? page->icon : std::string_view("circle");
}

}  // namespace kavro::shell::app
