/*
 * Shows the social widget's settings and lets the user try changes on a local draft, preview them
 * and copy a widget link. Each edit goes through refresh, then a check of the value, then edited,
 * which marks the draft as local and normalises it again. Preview and copy read the same draft, so
 * they reflect unsaved changes. The selected design is held apart from the draft and therefore
 * survives a new sync.
 */
#include "core/shell/features/social/social_feature.hpp"

#include <utility>

#include "core/common/value.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/view_kit.hpp"
#include "core/shell/features/social/social_settings.hpp"

namespace kavro::shell::app {
namespace {

using mirror::MirrorActions;

constexpr std::int64_t kPreviewMs = 3500;

// The vector holds views, not copies, so the text behind them must outlive it.
std::vector<std::string_view> listOf(std::span<const std::string_view> values) {
  return {values.begin(), values.end()};
}

}  // namespace

const Json& SocialFeature::draft() {
  refresh();
  return draft_;
}

// The raw synced record is remembered, not its normalised form, so a later sync is compared like
// with like; a missing record is remembered as null. The null test on the draft is needed at the
// start: syncedSeen_ begins as an empty object, and a synced record that is also empty would
// otherwise look already seen.
void SocialFeature::refresh() {
  const Json* synced = mirror::syncedRecord(context_.service().syncDocument(), "social");
  Json seen = synced ? *synced : Json(nullptr);
  if (draft_.is_null() || seen != syncedSeen_) {
    syncedSeen_ = std::move(seen);
    draft_ = social::normalise(synced);
  }
}

// Must follow every change to the draft. It assigns a new value to draft_, so references into the
// old one, such as the accounts array, must not be used afterwards.
void SocialFeature::edited() {
  draft_["source"] = "local";
  draft_ = social::normalise(&draft_);
}

Json SocialFeature::buildPage(std::string_view /*pageId*/) {
  return social::socialPage(context_.translator(), mirror::widgetAccess(context_), draft(),
                            design_);
}

void SocialFeature::addIntents(IntentTable& table) {
  table.add("social.set",
            {{"field",
              ArgType::kText,
              true,
              {"displayLayout", "displayStyle", "maxVisible", "showIcons", "rtl"}},
             {"value", ArgType::kAny}},
            [this](const IntentArgs& args) {
              const std::string field = args.text("field");
              const Json& value = args.value("value");
              // Done before any write, so that a newer synced record replaces the old draft now
              // and not the edit at the next build.
              refresh();
              if (field == "displayLayout" || field == "displayStyle") {
                auto allowed =
                    field == "displayLayout" ? listOf(social::kLayouts) : listOf(social::kStyles);
                // The type is tested first because get<std::string> throws on a JSON value that is
                // not a string. A refusal leaves the field unchanged.
                if (!value.is_string() || std::find(allowed.begin(), allowed.end(),
                                                    value.get<std::string>()) == allowed.end()) {
                  return IntentResult::refuse("not a " + field + ": " + value.dump());
                }
              } else if (field == "maxVisible") {
                // Takes a number or text holding one; other types count as 0. No range is tested
                // here: the value is stored and then passes through normalise in edited().
                double number = value.is_number() ? value.get<double>()
                                : value.is_string()
                                    ? common::parseNumericText(value.get<std::string>())
                                    : 0;
                draft_[field] = number;
                edited();
                return IntentResult::done();
              } else if (!value.is_boolean()) {
                // Reached by the remaining fields, showIcons and rtl.
                return IntentResult::refuse(field + " takes true or false");
              }
              // Shared by the checked layout and style strings and by the two boolean fields.
              draft_[field] = value;
              edited();
              return IntentResult::done();
            });
  table.add("social.account",
            {{"index", ArgType::kNumber},
             {"field", ArgType::kText, true, {"enabled", "name", "handle"}},
             {"value", ArgType::kAny}},
            [this](const IntentArgs& args) {
              // Must come before the reference to the accounts is taken, since a refresh can
              // replace the whole draft.
              refresh();
              double index = args.number("index");
              Json& accounts = draft_["accounts"];
              // The index arrives as a double, so it must be in range and whole. With three
              // accounts, all of them editable, 2 passes, 3 is refused by the range test, and 1.5
              // is refused because it truncates to 1. The range tests come first because casting a
              // negative or far too large double to an unsigned type is undefined.
              if (index < 0 ||
                  index >= double(std::min(accounts.size(), social::kEditableAccounts)) ||
                  index != static_cast<double>(static_cast<std::size_t>(index))) {
                return IntentResult::refuse("no such account");
              }
              const std::string field = args.text("field");
              const Json& value = args.value("value");
              // Only "enabled" is a boolean; name and handle must be strings.
              if (field == "enabled" ? !value.is_boolean() : !value.is_string()) {
                return IntentResult::refuse("wrong value for the account's " + field);
              }
              accounts[static_cast<std::size_t>(index)][field] = value;
              edited();
              return IntentResult::done();
            });
  table.add("social.selectDesign", {{"design", ArgType::kText, true, listOf(social::kDesigns)}},
            [this](const IntentArgs& args) {
              // Not an edit of the settings: the draft keeps its source and is not normalised
              // again.
              design_ = args.text("design");
              return IntentResult::done();
            });
  table.add("social.preview", {}, [this](const IntentArgs&) {
    const i18n::Translator& t = context_.translator();
    const Json& record = draft();
    std::size_t shown = 0;
    // Also fills shown, the number that goes into the log line as "accounts".
    std::string message = social::previewMessage(record, &shown);
    // A record that yields no preview text still shows a preview, with the translated sentence for
    // an empty list.
    if (message.empty()) message = t.translate("social.empty");
    actions_.preview(t.translate("social.title"), std::move(message), kPreviewMs,
                     {"social", "Social preview shown.",
                      Json{{"accounts", shown},
                           {"style", record["displayStyle"]},
                           {"layout", record["displayLayout"]}}},
                     t.translate("social.previewShown"));
    return IntentResult::done();
  });
  table.add("social.copy", {{"design", ArgType::kText, true, listOf(social::kDesigns)}},
            [this](const IntentArgs& args) {
              // The design comes from the intent, so any listed design can be copied without
              // changing the selected one.
              std::string url = social::designLink(mirror::widgetAccess(context_),
                                                   social::designOf(draft(), args.text("design")));
              // An empty link is refused before the clipboard is touched or a log line is passed
              // on.
              if (url.empty()) return IntentResult::refuse("no widget link without a widget token");
              actions_.copy(
                  url, mirror::LogLine{"social", "Social widget link copied.", Json{{"url", url}}},
                  context_.translator().translate("social.copied"),
                  MirrorActions::ClipboardFailure::kStops);
              return IntentResult::done();
            });
}

}  // namespace kavro::shell::app
