/*
 * Turns a synced social record into a complete one and builds the JSON of the social page from a
 * draft of that shape. normalise fills gaps and drops unusable accounts; the display functions
 * index accounts and maxVisible directly, so a record must hold both before it reaches them.
 * socialPage derives the counters, the local controls, the preview card and the design list from
 * one draft, with visibleAccounts, badge, designOf and designLink doing the selecting. No state is
 * kept between calls and the draft is not changed, so an edit shows up by building the page again.
 */
#include "core/shell/features/social/social_settings.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/text.hpp"
#include "core/common/uuid.hpp"
#include "core/common/value.hpp"
#include "core/i18n/labels.hpp"
#include "core/service/http.hpp"
#include "core/shell/app/pages.hpp"
#include "core/shell/app/view_kit.hpp"
#include "core/shell/app/widget_links.hpp"

namespace kavro::shell::app::social {
namespace {

constexpr int kDefaultMaxVisible = 6;
constexpr int kMostVisible = 12;

Json account(std::string_view id, std::string_view name, std::string_view handle,
             std::string_view icon, bool enabled) {
  return Json{{"id", id},     {"name", name}, {"handle", handle},
              {"icon", icon}, {"url", ""},    {"enabled", enabled}};
}

// The first three are enabled and the last two are not, so with the default limit of 6 a fresh
// record shows three entries on the preview card.
Json defaultAccounts() {
  return Json::array({account("tiktok", "TikTok", "@kavro", "music2", true),
                      account("instagram", "Instagram", "@kavro", "instagram", true),
                      account("youtube", "YouTube", "KAVRO Live", "youtube", true),
                      account("snapchat", "Snapchat", "@kavro", "camera", false),
                      account("x", "X / Twitter", "@kavro", "twitter", false)});
}

// A non-empty JSON string, else empty.
std::string nonEmptyText(const Json* value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Builds a new account from six known members; others in the given object are not carried over. A
// member of the wrong type counts as missing.
Json normaliseAccount(const Json& given) {
  std::string id = nonEmptyText(common::field(given, "id"));
  std::string name = nonEmptyText(common::field(given, "name"));
  // Settled before the name falls back to "Social", so that placeholder does not become an id. An
  // account with neither id nor name gets a different id on each call.
  if (id.empty()) id = name.empty() ? common::randomUuid() : name;
  // Only a real boolean false disables an account. A missing member, null, 0 or the string "false"
  // leaves it enabled.
  const Json* enabled = common::field(given, "enabled");
  std::string icon = nonEmptyText(common::field(given, "icon"));
  return Json{{"id", std::move(id)},
              {"name", name.empty() ? std::string("Social") : std::move(name)},
              {"handle", nonEmptyText(common::field(given, "handle"))},
              {"icon", icon.empty() ? std::string("link") : std::move(icon)},
              {"url", nonEmptyText(common::field(given, "url"))},
              {"enabled", !(enabled && enabled->is_boolean() && !enabled->get<bool>())}};
}

// An empty string counts as missing, as does a value that is not a string. The text is not
// compared with the known layouts or styles, so an unknown one passes through.
std::string textOr(const Json& record, std::string_view key, std::string_view fallback) {
  std::string value = nonEmptyText(common::field(record, key));
  return value.empty() ? std::string(fallback) : value;
}

// A number or a string is not converted: 0 under the key gives the fallback, not false.
bool flagOr(const Json& record, std::string_view key, bool fallback) {
  const Json* value = common::field(record, key);
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

// The first `count` characters (code points) of a text.
std::string leadingCharacters(const std::string& text, std::size_t count) {
  std::size_t end = 0;
  // Each pass takes one lead byte and then the UTF-8 continuation bytes (10xxxxxx) after it, so a
  // character is not cut in half. For "éa" with count 1, end goes to 1, then to 2 over the second
  // byte of "é", and the result is those two bytes. A text shorter than count is returned whole.
  for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

Json option(std::string_view id, std::string label, bool selected, Json intent) {
  return Json{{"id", id}, {"label", std::move(label)}, {"selected", selected}, {"intent", intent}};
}

std::string onOff(const i18n::Translator& t, bool on) {
  return t.translate(on ? "social.on" : "social.off");
}

// "current" has no name of its own and is labelled as the local draft; the other design ids are
// part of their translation key.
std::string designLabel(const i18n::Translator& t, std::string_view designId) {
  if (designId == "current") return t.translate("social.localDraft");
  return t.translate("social." + std::string(designId));
}

}  // namespace

int maxVisibleOf(const Json* value) {
  if (!value || !value->is_number()) return kDefaultMaxVisible;
  double number = value->get<double>();
  // NaN has to leave here, because clamp would hand it on and converting it to int is undefined.
  if (std::isnan(number) || number == 0) return kDefaultMaxVisible;
  // Clamping comes after rounding and before the conversion, so huge values fit an int. 12.6
  // rounds to 13 and becomes 12, -3 becomes 1, and 0.4, which is not zero, rounds to 0 and becomes
  // 1.
  return static_cast<int>(std::clamp(std::round(number), 1.0, double(kMostVisible)));
}

Json normalise(const Json* synced) {
  // Static because given is a reference: it binds to this object or to the synced one without
  // copying either.
  static const Json kNone = Json::object();
  const Json& given = synced && synced->is_object() ? *synced : kNone;
  const Json* list = common::field(given, "accounts");
  Json accounts = Json::array();
  // An empty list is treated like a missing one, so [] brings the defaults back, while [1, "a"]
  // goes through the loop and ends with the single placeholder account.
  if (!list || !list->is_array() || list->empty()) {
    accounts = defaultAccounts();
  } else {
    for (const Json& entry : *list) {
      if (entry.is_object()) accounts.push_back(normaliseAccount(entry));
    }
    if (accounts.empty()) accounts.push_back(account("social", "Social", "", "link", true));
  }
  // The result holds these seven members and nothing else from the synced record. The texts and
  // flags fall back one by one, so one bad member does not discard the others.
  return Json{{"accounts", std::move(accounts)},
              {"displayLayout", textOr(given, "displayLayout", "list")},
              {"displayStyle", textOr(given, "displayStyle", "brand")},
              {"showIcons", flagOr(given, "showIcons", true)},
              {"maxVisible", maxVisibleOf(common::field(given, "maxVisible"))},
              {"rtl", flagOr(given, "rtl", true)},
              {"source", textOr(given, "source", "default")}};
}

// Without icons the badge is the first letter of the name. With them it is a short mark for a
// known network, found in the id, the name or the icon, so an account named "Clips" with the icon
// "youtube" shows YT.
std::string badge(const Json& account, bool showIcons) {
  std::string name = common::textField(account, "name");
  if (!showIcons) return common::toUpper(leadingCharacters(name, 1));
  // The three fields are joined and lowercased, so one search covers them. The order of the tests
  // decides when several match: an id "tiktok" with the name "Instagram" gives TT.
  std::string seen = common::toLower(common::textField(account, "id") + " " + name + " " +
                                     common::textField(account, "icon"));
  if (contains(seen, "tiktok")) return "TT";
  if (contains(seen, "instagram")) return "IG";
  if (contains(seen, "youtube")) return "YT";
  if (contains(seen, "snap")) return "SC";
  if (contains(seen, "twitter") || contains(seen, "x /")) return "X";
  // No known network: "Blog" gives "BL". An empty name gives an empty badge.
  return common::toUpper(leadingCharacters(name, 2));
}

// The pointers lead into record, so it must outlive the result and its accounts must not change
// while they are in use. The accounts keep the order of the record.
std::vector<const Json*> visibleAccounts(const Json& record) {
  // The limit goes through maxVisibleOf again, so a draft holding an out-of-range number still
  // gives 1 to 12.
  std::size_t limit = static_cast<std::size_t>(std::max(1, maxVisibleOf(&record["maxVisible"])));
  std::vector<const Json*> out;
  for (const Json& entry : record["accounts"]) {
    if (out.size() >= limit) break;
    // Disabled accounts do not use up the limit; the loop goes on past them until enough enabled
    // ones are found.
    if (common::fieldSet(entry, "enabled")) out.push_back(&entry);
  }
  return out;
}

// The limit counts accounts that are written, so one without a handle gives its place to the next.
// With a limit of 2 and enabled accounts A (no handle), B and C, the message names B and C, while
// visibleAccounts returns A and B.
std::string previewMessage(const Json& record, std::size_t* shown) {
  std::size_t limit = static_cast<std::size_t>(std::max(1, maxVisibleOf(&record["maxVisible"])));
  std::string message;
  std::size_t count = 0;
  for (const Json& entry : record["accounts"]) {
    if (count >= limit) break;
    std::string handle = common::textField(entry, "handle");
    // Trimming serves this test alone; the handle is written with its spaces as stored.
    if (!common::fieldSet(entry, "enabled") || common::trim(handle).empty()) continue;
    // The test reads the count before it is raised, so the first account gets no separator in
    // front.
    if (count++ > 0) message += "  |  ";
    message += common::textField(entry, "name") + ": " + handle;
  }
  if (shown) *shown = count;
  return message;
}

// An unknown id takes the same path as "current", and the returned id then says "current", not the
// id that was asked for. The three named designs ignore the style and layout of the draft.
Design designOf(const Json& draft, std::string_view designId) {
  if (designId == "orbRotator") return {"orbRotator", "orbRotator", "list"};
  if (designId == "glassTicker") return {"glassTicker", "glassTicker", "compact"};
  if (designId == "holoStack") return {"holoStack", "holoStack", "cards"};
  return {"current", common::textField(draft, "displayStyle"),
          common::textField(draft, "displayLayout")};
}

// The token, style and layout are encoded because a draft may hold arbitrary text, and a raw "&"
// would start a new query parameter.
std::string designLink(const mirror::WidgetAccess& access, const Design& design) {
  if (access.token.empty()) return {};
  return widgetPageUrl(access.origin,
                       "/widget/social?token=" + service::encodeQueryValue(access.token) +
                           "&style=" + service::encodeQueryValue(design.style) +
                           "&layout=" + service::encodeQueryValue(design.layout));
}

// These three styles are also designs and share their translation keys with designLabel; other
// styles are looked up as section labels.
std::string styleLabel(const i18n::Translator& t, std::string_view style) {
  if (style == "orbRotator" || style == "glassTicker" || style == "holoStack") {
    return t.translate("social." + std::string(style));
  }
  return i18n::sectionLabel(t, style);
}

// An unknown layout is labelled as a list.
std::string layoutLabel(const i18n::Translator& t, std::string_view layout) {
  if (layout == "cards") return t.translate("social.cards");
  if (layout == "compact") return t.translate("social.compact");
  return t.translate("social.list");
}

// Needs a draft with accounts and maxVisible present. selectedDesign chooses which design fills
// the live preview; the preview card follows the draft whichever design is selected.
Json socialPage(const i18n::Translator& t, const mirror::WidgetAccess& access, const Json& draft,
                std::string_view selectedDesign) {
  const Json& accounts = draft["accounts"];
  const std::string style = common::textField(draft, "displayStyle");
  const std::string layout = common::textField(draft, "displayLayout");
  const bool showIcons = common::fieldSet(draft, "showIcons");
  const bool rtl = common::fieldSet(draft, "rtl");
  const int maxVisible = maxVisibleOf(&draft["maxVisible"]);
  // Counts beyond maxVisible: with nine enabled accounts and a limit of 6 the counter says 9 and
  // the card shows 6.
  std::size_t enabledCount =
      static_cast<std::size_t>(std::count_if(accounts.begin(), accounts.end(), [](const Json& a) {
        return common::fieldSet(a, "enabled");
      }));

  std::string webUrl = serviceUrl(access.origin, "/dashboard/social");
  Json head = {
      {"title", t.translate("sidebar.social")},
      {"subtitle", t.translate("social.subtitle")},
      {"actions", Json::array({actionJson("preview", t.translate("social.preview"), "play", true,
                                          intentJson("social.preview")),
                               mirror::openWebAction("web", t.translate("social.open"), webUrl)})}};
  Json counters = Json::array(
      {mirror::counter("accounts", t.translate("social.accounts"), std::to_string(accounts.size())),
       mirror::counter("enabledAccounts", t.translate("social.enabledAccounts"),
                       std::to_string(enabledCount)),
       mirror::counter("style", t.translate("social.style"), styleLabel(t, style)),
       mirror::counter("layout", t.translate("social.layout"), layoutLabel(t, layout)),
       mirror::counter("direction", t.translate("social.direction"),
                       t.translate(rtl ? "alerts.rtl" : "alerts.ltr")),
       mirror::sourceCounter(t, "source", t.translate("social.source"),
                             common::textField(draft, "source"))});

  // --- local quick controls ---
  Json layouts = Json::array();
  // An option is selected on an exact match, so a draft with an unknown layout leaves them all
  // unselected. The styles below behave the same way.
  for (std::string_view id : kLayouts) {
    layouts.push_back(
        option(id, layoutLabel(t, id), id == layout,
               intentJson("social.set", Json{{"field", "displayLayout"}, {"value", id}})));
  }
  Json styles = Json::array();
  for (std::string_view id : kStyles) {
    styles.push_back(
        option(id, styleLabel(t, id), id == style,
               intentJson("social.set", Json{{"field", "displayStyle"}, {"value", id}})));
  }
  Json editable = Json::array();
  // Accounts are cut at the limit but not filtered, so index is the position of the account in the
  // draft. Skipping disabled ones here would make index point at the wrong account.
  for (std::size_t i = 0; i < accounts.size() && i < kEditableAccounts; ++i) {
    const Json& entry = accounts[i];
    editable.push_back(Json{{"index", i},
                            {"id", common::textField(entry, "id")},
                            {"enabled", common::fieldSet(entry, "enabled")},
                            {"name", common::textField(entry, "name")},
                            {"handle", common::textField(entry, "handle")}});
  }
  Json controls = {
      {"title", t.translate("social.localControls")},
      {"help", t.translate("social.localControlsHelp")},
      {"tag", t.translate("social.localDraft")},
      {"layout", Json{{"label", t.translate("social.layout")}, {"options", std::move(layouts)}}},
      {"style", Json{{"label", t.translate("social.style")}, {"options", std::move(styles)}}},
      {"maxVisible", Json{{"label", t.translate("social.maxVisible")}, {"value", maxVisible}}},
      {"showIcons", Json{{"label", t.translate("social.showIcons")}, {"value", showIcons}}},
      {"rtl", Json{{"label", t.translate("social.rtl")}, {"value", rtl}}},
      {"labels", Json{{"enabled", t.translate("social.enabled")},
                      {"name", t.translate("social.accounts")},
                      {"handle", t.translate("social.handle")}}},
      {"accounts", std::move(editable)}};

  // --- preview card ---
  Json entries = Json::array();
  // The pointers stay good because the draft is constant while the page is built. The detail is
  // the handle, else the url, else a bare "@".
  for (const Json* entry : visibleAccounts(draft)) {
    std::string detail = common::textField(*entry, "handle");
    if (detail.empty()) detail = common::textField(*entry, "url");
    if (detail.empty()) detail = "@";
    entries.push_back(Json{{"id", common::textField(*entry, "id")},
                           {"badge", badge(*entry, showIcons)},
                           {"name", common::textField(*entry, "name")},
                           {"detail", std::move(detail)}});
  }
  Json listed = Json::array();
  // Unlike the entries above, this list includes disabled accounts, so their state can be shown as
  // off.
  for (std::size_t i = 0; i < accounts.size() && i < kEditableAccounts; ++i) {
    const Json& entry = accounts[i];
    std::string detail = common::textField(entry, "handle");
    if (detail.empty()) detail = common::textField(entry, "url");
    if (detail.empty()) detail = "-";
    listed.push_back(Json{{"id", common::textField(entry, "id")},
                          {"name", common::textField(entry, "name")},
                          {"state", onOff(t, common::fieldSet(entry, "enabled"))},
                          {"detail", std::move(detail)}});
  }
  Json card = {
      {"style", style},
      {"dir", rtl ? "rtl" : "ltr"},
      {"entries", std::move(entries)},
      {"empty", t.translate("social.empty")},
      {"figures",
       Json::array({mirror::counter("maxVisible", t.translate("social.maxVisible"),
                                    std::to_string(maxVisible)),
                    mirror::counter("icons", t.translate("social.icons"), onOff(t, showIcons))})},
      {"accounts", std::move(listed)}};

  // --- designs ---
  Json designs = Json::array();
  // Stays null when selectedDesign is none of the known designs.
  Json live;
  for (std::string_view id : kDesigns) {
    Design design = designOf(draft, id);
    std::string url = designLink(access, design);
    // Used by the live block and again by the row of the design, so it is passed on by copy and
    // not moved.
    Json copyIntent = intentJson("social.copy", Json{{"design", id}});
    if (id == selectedDesign) {
      live = mirror::previewBlock(
          t, t.translate("social.livePreview"), t.translate("social.livePreviewHelp"),
          Json::array({mirror::copyAction(t.translate("social.copyLink"), url, copyIntent),
                       mirror::openWidgetAction(t, url)}),
          url);
      live["label"] = designLabel(t, id);
    }
    designs.push_back(
        Json{{"id", id},
             {"label", designLabel(t, id)},
             {"layout", layoutLabel(t, design.layout)},
             {"selected", id == selectedDesign},
             {"link", mirror::linkText(t, url)},
             {"actions",
              Json::array({actionJson("preview", t.translate("social.preview"), "monitor", true,
                                      intentJson("social.selectDesign", Json{{"design", id}})),
                           mirror::copyAction(t.translate("social.copyLink"), url, copyIntent),
                           mirror::openWidgetAction(t, url)})}});
  }

  return Json{{"id", "social"},
              {"kind", "social"},
              {"title", t.translate("social.title")},
              {"head", std::move(head)},
              {"counters", std::move(counters)},
              {"controls", std::move(controls)},
              {"card", std::move(card)},
              {"live", std::move(live)},
              {"designs", std::move(designs)}};
}

}  // namespace kavro::shell::app::social
