/*
 * Serves seven pages from one feature: it gathers a snapshot of inputs, passes it to the matching
 * page builder, and registers the intents those pages send. The select and test intents only store
 * a choice in a member, and the next buildPage call reads it. The preview and copy intents read
 * the sync document and widget access again when they fire, and hand the result to actions_. A
 * page's link choice and the link an intent copies are therefore separate: copy uses its own
 * argument, not the stored selection.
 */
#include "core/shell/features/community/community_feature.hpp"

#include <utility>

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/view_kit.hpp"
#include "core/shell/features/community/community_records.hpp"

namespace kavro::shell::app {
namespace {

using mirror::MirrorActions;

// How long a preview stays on the overlay before it clears.
constexpr std::int64_t kPreviewMs = 3500;
// The test field matches what a chat line could hold; a longer paste is cut, not searched.
constexpr std::size_t kTestTextUnits = 1000;

// These are the permitted values of the "widget" argument. They have to match the keys that
// community::rankingWidgets produces, because the copy handler finds the link by comparing the
// two.
std::vector<std::string_view> rankingWidgetKeys() {
  return {"top-rankers",          "top-rankers-copy",       "dragon-top",
          "dragon-top-v2",        "leaderboard-gifts",      "leaderboard-likes",
          "leaderboard-combined", "leaderboard-supporters", "live-likes"};
}

}  // namespace

// "rankings" and "top" are two page ids for one builder; buildPage sends both to rankingsPage.
std::vector<std::string_view> CommunityFeature::pages() const {
  return {"rankings", "top", "supporters", "analytics", "comments", "bot-replies", "loyalty"};
}

// Collects everything a page builder needs in one place. The fields are set by position, so the
// order here must follow PageInputs. The clock is read once, which keeps all durations on a page
// relative to the same moment.
community::PageInputs CommunityFeature::inputs() {
  community::PageInputs in{context_.translator(), context_.service().syncDocument(),
                           mirror::widgetAccess(context_), context_.mergedLiveSessions(),
                           context_.scheduler().nowMs()};
  // The two names are the metrics used by the reset actions on the supporters page, which searches
  // resetsOpen for them to mark an action as pending. A new reset action needs its metric added
  // here too.
  for (const char* metric : {"supporters", "all"}) {
    if (context_.service().capture().resetOpen(metric)) in.resetsOpen.emplace_back(metric);
  }
  return in;
}

// Each branch passes only the selection its page uses. The ids left over reach rankingsPage, which
// receives the id because it writes it into the page.
Json CommunityFeature::buildPage(std::string_view pageId) {
  community::PageInputs in = inputs();
  if (pageId == "supporters") return community::supportersPage(in, selectedSession_);
  if (pageId == "analytics") return community::analyticsPage(in);
  if (pageId == "comments") return community::commentsPage(in, commentsLink_);
  if (pageId == "bot-replies") return community::botRepliesPage(in, botTest_);
  if (pageId == "loyalty") return community::loyaltyPage(in, loyaltyLink_);
  return community::rankingsPage(in, pageId);
}

void CommunityFeature::addIntents(IntentTable& table) {
  // --- rankings ---
  table.add("rankings.preview", {}, [this](const IntentArgs&) {
    // The message comes from the top supporter, while the logged metric and size come from the
    // settings; both use the same document pointer, so they describe the same sync state.
    const i18n::Translator& t = context_.translator();
    const Json* doc = context_.service().syncDocument();
    community::RankingSettings settings = community::rankingSettingsOf(doc);
    actions_.preview(t.translate("rankings.title"), community::rankingPreviewMessage(t, doc),
                     kPreviewMs,
                     {"rankings", "Ranking preview shown.",
                      Json{{"metric", settings.metric}, {"size", settings.size}}},
                     i18n::LocalText("rankings.previewShown"));
    return IntentResult::done();
  });
  table.add(
      "rankings.copy", {{"widget", ArgType::kText, true, rankingWidgetKeys()}},
      [this](const IntentArgs& args) {
        // Links are rebuilt from current access and settings instead of being taken from the page,
        // so a copy made after a sync uses the new values.
        mirror::WidgetAccess access = mirror::widgetAccess(context_);
        community::RankingSettings settings =
            community::rankingSettingsOf(context_.service().syncDocument());
        // Only the widget whose key equals the argument gets past the first check; the rest are
        // skipped.
        for (const community::RankingWidget& widget : community::rankingWidgets(access, settings)) {
          if (widget.key != args.text("widget")) continue;
          // Refusing here keeps an empty string from replacing what the user has on the clipboard.
          if (widget.url.empty()) {
            return IntentResult::refuse("no widget link without a widget token");
          }
          // Passes kStillReport, unlike the comments and loyalty copies, which pass kStops. Keep
          // the difference in mind before merging these handlers into one helper.
          actions_.copy(
              widget.url,
              mirror::LogLine{"rankings", "Ranking widget link copied.", Json{{"url", widget.url}}},
              i18n::LocalText("rankings.copied"), MirrorActions::ClipboardFailure::kStillReport);
        }
        return IntentResult::done();
      });

  // --- supporters (the resets and the export are the live test's and the archive's) ---
  table.add("supporters.select", {{"id"}}, [this](const IntentArgs& args) {
    // The id is stored without checking that it exists. supportersPage resolves it against the
    // sessions it shows and falls back to the first one, so a stale id does no harm.
    selectedSession_ = args.text("id");
    return IntentResult::done();
  });

  // --- comments ---
  table.add("comments.preview", {}, [this](const IntentArgs&) {
    const i18n::Translator& t = context_.translator();
    const Json* doc = context_.service().syncDocument();
    community::CommentSettings settings = community::commentSettingsOf(doc);
    // Called with a limit of 0 for the count alone: the returned list is dropped and only `total`
    // goes into the log details.
    std::size_t total = 0;
    community::recentComments(doc, 0, &total);
    actions_.preview(
        t.translate("comments.title"), community::commentsPreviewMessage(doc), kPreviewMs,
        {"comments", "Comments preview shown.",
         Json{{"theme", settings.theme}, {"limit", settings.limit}, {"comments", total}}},
        i18n::LocalText("comments.previewShown"));
    return IntentResult::done();
  });
  table.add("comments.select", {{"link", ArgType::kText, true, {"chat", "dock"}}},
            [this](const IntentArgs& args) {
              // Changes which link the page previews; it neither copies nor shows anything on the
              // overlay.
              commentsLink_ = args.text("link");
              return IntentResult::done();
            });
  table.add(
      "comments.copy", {{"link", ArgType::kText, true, {"chat", "dock"}}},
      [this](const IntentArgs& args) {
        mirror::WidgetAccess access = mirror::widgetAccess(context_);
        // Only the chat link needs the comment settings; the dock link is built from access alone.
        std::string url =
            args.text("link") == "dock"
                ? community::dockLink(access)
                : community::chatLink(
                      access, community::commentSettingsOf(context_.service().syncDocument()));
        if (url.empty()) return IntentResult::refuse("no widget link without a widget token");
        actions_.copy(
            url, mirror::LogLine{"comments", "Comments widget link copied.", Json{{"url", url}}},
            i18n::LocalText("comments.copied"), MirrorActions::ClipboardFailure::kStops);
        return IntentResult::done();
      });

  // --- bot replies ---
  table.add("bot.test", {{"value", ArgType::kText}, {"field", ArgType::kText, false}},
            [this](const IntentArgs& args) {
              // Stores the text and leaves matching to botRepliesPage, which runs the rules when
              // the page is next built. The optional "field" argument is accepted but not read.
              // Cutting by UTF-16 units means that characters outside the basic plane count as two
              // towards the limit.
              botTest_ = common::truncateUtf16(args.text("value"), kTestTextUnits);
              return IntentResult::done();
            });

  // --- loyalty ---
  table.add("loyalty.preview", {}, [this](const IntentArgs&) {
    const i18n::Translator& t = context_.translator();
    const Json* doc = context_.service().syncDocument();
    // Parsed here only for the member count in the log; the message builder reads the document
    // itself.
    community::Loyalty loyalty = community::loyaltyOf(doc);
    actions_.preview(t.translate("loyalty.title"), community::loyaltyPreviewMessage(t, doc),
                     kPreviewMs,
                     {"loyalty", "Loyalty preview shown.",
                      Json{{"members", common::numberJson(loyalty.totalMembers)}}},
                     i18n::LocalText("loyalty.previewShown"));
    return IntentResult::done();
  });
  table.add("loyalty.select", {{"link", ArgType::kText, true, {"store", "bot"}}},
            [this](const IntentArgs& args) {
              // Kept apart from commentsLink_ so that each page remembers its own choice while the
              // user moves between them.
              loyaltyLink_ = args.text("link");
              return IntentResult::done();
            });
  table.add("loyalty.copy", {{"link", ArgType::kText, true, {"store", "bot"}}},
            [this](const IntentArgs& args) {
              mirror::WidgetAccess access = mirror::widgetAccess(context_);
              // The permitted values are "store" and "bot", so everything but "bot" means the
              // store link.
              std::string url = args.text("link") == "bot" ? community::loyaltyBotLink(access)
                                                           : community::loyaltyStoreLink(access);
              if (url.empty()) return IntentResult::refuse("no widget link without a widget token");
              actions_.copy(
                  url, mirror::LogLine{"loyalty", "Loyalty link copied.", Json{{"url", url}}},
                  i18n::LocalText("loyalty.copied"), MirrorActions::ClipboardFailure::kStops);
              return IntentResult::done();
            });
}

}  // namespace kavro::shell::app
