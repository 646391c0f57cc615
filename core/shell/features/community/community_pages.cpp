/*
 * Builds the JSON for the community pages and the short texts their previews show. Each page
 * function parses its part of the sync document into typed records, then writes them out with
 * translated titles, formatted figures and the intents its buttons send. The small helpers at the
 * top keep labels, counts and durations alike across pages. Nothing is stored between calls: the
 * selected session, link or test text arrives as an argument. Empty data still gives a complete
 * page, with an "empty" text or a null where the content would be.
 */
#include "core/shell/features/community/community_pages.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/i18n/formats.hpp"
#include "core/i18n/labels.hpp"
#include "core/records/analytics.hpp"
#include "core/shell/app/pages.hpp"
#include "core/shell/app/view_kit.hpp"
#include "core/shell/features/sync/sync_feature.hpp"

namespace kavro::shell::app::community {
namespace {

using common::field;

// Limits the supporters list; the figures above that list are read from the scan's totals, not
// from the listed rows.
constexpr std::size_t kSupporterRows = 10;
// Limits how many saved lives can be picked on the supporters page. A live beyond this position
// cannot be selected even if its id is passed in.
constexpr std::size_t kHistoryPills = 6;
// Limits only the recent list on the analytics page; the totals there are computed over all
// sessions.
constexpr std::size_t kAnalyticsSessions = 5;
// Upper bound for the comment card on the page. The user's own limit applies as well, and the
// smaller of the two wins.
constexpr std::size_t kLocalPreviewComments = 5;
// Lower than the page's bound because the overlay preview joins its comments into one line of
// text.
constexpr std::size_t kPreviewComments = 3;
// Limits the rules listed on the bot page, not the rules counted or tested.
constexpr std::size_t kBotRules = 8;

// The strings and actions are taken by value and moved, so callers can pass temporaries without an
// extra copy.
Json head(std::string title, std::string subtitle, Json actions) {
  return Json{{"title", std::move(title)},
              {"subtitle", std::move(subtitle)},
              {"actions", std::move(actions)}};
}

// For dashboard pages, which need only the origin; widget links are built elsewhere from the
// access record.
std::string webUrl(const PageInputs& in, std::string_view path) {
  return serviceUrl(in.access.origin, path);
}

// The action id is always "preview", so a set of actions should hold at most one of these.
Json previewAction(std::string label, std::string_view intent) {
  return actionJson("preview", std::move(label), "play", true, intentJson(intent));
}

// The setting's value becomes the end of a dictionary key, so each possible reset value needs its
// own entry under "rankings.reset.".
std::string rankLabel(const i18n::Translator& t, std::string_view reset) {
  return t.translate("rankings.reset." + std::string(reset));
}

// Works like rankLabel: a new layout value needs a matching entry under "rankings.layout.".
std::string layoutLabel(const i18n::Translator& t, std::string_view layout) {
  return t.translate("rankings.layout." + std::string(layout));
}

// Joins the gifts in the order they are stored, for example "Rose x3, TikTok x1". The separator is
// added before every gift except the first, so none trails at the end.
std::string giftsText(const Supporter& supporter, const i18n::Translator& t) {
  if (supporter.gifts.empty()) return t.translate("supporters.noGiftDetails");
  std::string out;
  for (const GiftLine& gift : supporter.gifts) {
    if (!out.empty()) out += ", ";
    out += gift.name + " x" + common::numberToText(gift.count);
  }
  return out;
}

// A count with its noun, in the plural form the number takes.
std::string countMessage(const i18n::Translator& t, std::string_view key, double value) {
  // The number travels as a count value and not as finished text, so that the translator can
  // choose the plural form from it.
  return t.translate(key, {{"count", i18n::countValue(value)}});
}

// The field is converted by TimeValue::fromJson, so callers pass the record and key without caring
// how the time is stored.
std::string dateTimeOf(const i18n::Translator& t, const Json& record, std::string_view key) {
  return i18n::formatDateTime(t, i18n::TimeValue::fromJson(field(record, key)));
}

// `untilLastEvent` decides what happens to a live without an end time: with true, the last event
// stands in for the end; with false, the end stays unset and formatDuration receives null together
// with `now`.
std::string sessionDuration(const i18n::Translator& t, const Json& session, common::EpochMs now,
                            bool untilLastEvent) {
  const Json* end = field(session, "endedAt");
  // A recorded end always wins; the last event is looked up only when there is none.
  if (!common::isSet(end) && untilLastEvent) end = field(session, "lastEventAt");
  return i18n::formatDuration(t, i18n::TimeValue::fromJson(field(session, "startedAt")),
                              i18n::TimeValue::fromJson(common::isSet(end) ? end : nullptr), now);
}

// The snapshot's count, else the summary's when the snapshot lacks it.
double liveFigure(const Json* syncDocument, std::string_view key) {
  // The order is the priority: the live snapshot is asked first and the synced summary second.
  for (const Json* record :
       {liveSnapshotOf(syncDocument), mirror::syncedRecord(syncDocument, "summary")}) {
    if (!record || !record->is_object()) continue;
    const Json* value = field(*record, key);
    // A missing or null field moves on to the next record, but a real 0 does not: a snapshot that
    // says 0 viewers gives 0 even if the summary says 12.
    if (!value || value->is_null()) continue;
    double number = common::toNumber(value, 0);
    // NaN and infinity are passed over like a missing value. Negative numbers are raised to 0, so
    // -3 gives 0 and the summary is not consulted.
    if (std::isfinite(number)) return std::max(0.0, number);
  }
  return 0;
}

// Any theme other than the three named ones is labelled as neon, so an unknown value never forms a
// dictionary key that does not exist.
std::string themeLabel(const i18n::Translator& t, std::string_view theme) {
  if (theme == "compact" || theme == "minimal" || theme == "bubble") {
    return t.translate("comments." + std::string(theme));
  }
  return t.translate("comments.neon");
}

}  // namespace

// --- previews ---------------------------------------------------------------------------

std::string rankingPreviewMessage(const i18n::Translator& t, const Json* syncDocument) {
  RankingSettings settings = rankingSettingsOf(syncDocument);
  // Asks for a single row because the message names only the leader.
  std::vector<RankingRow> rows = rankingRows(topSupportersOf(syncDocument), 1);
  // With no supporters the text still names the metric, so the preview shows something instead of
  // an empty box.
  if (rows.empty()) {
    return i18n::rankingMetricLabel(t, settings.metric) + " - " + t.translate("rankings.noRows");
  }
  const RankingRow& row = rows.front();
  // For a leader with 120 points the text has the form "#1 name: " followed by the translated
  // point count. It uses rankingPoints(), the same figure as the leaderboard on the page.
  return "#" + i18n::formatGrouped(t, row.rank) + " " + i18n::isolate(row.supporter.name) + ": " +
         countMessage(t, "count.points", row.supporter.rankingPoints());
}

// Returns an empty string when there are no comments; unlike the ranking and loyalty previews, it
// has no fallback text.
std::string commentsPreviewMessage(const Json* syncDocument) {
  CommentSettings settings = commentSettingsOf(syncDocument);
  std::string out;
  for (const Comment& comment :
       recentComments(syncDocument, std::min<std::size_t>(kPreviewComments, settings.limit))) {
    if (!out.empty()) out += "  |  ";
    out += comment.username + ": " + comment.comment;
  }
  return out;
}

std::string loyaltyPreviewMessage(const i18n::Translator& t, const Json* syncDocument) {
  Loyalty loyalty = loyaltyOf(syncDocument);
  // This check has to come before front(), which is undefined on an empty vector.
  if (loyalty.leaderboard.empty()) return t.translate("loyalty.noMembers");
  const LoyaltyRow& row = loyalty.leaderboard.front();
  return i18n::isolate(row.username) + ": " + countMessage(t, "count.points", row.points) + " - " +
         row.tierNameAr;
}

// --- rankings ---------------------------------------------------------------------------

Json rankingsPage(const PageInputs& in, std::string_view pageId) {
  const i18n::Translator& t = in.t;
  RankingSettings settings = rankingSettingsOf(in.syncDocument);
  // The configured size is the row limit. The "liveRows" figure is the number of rows actually
  // obtained, so it can be smaller than "visibleRanks" when there are few supporters.
  std::vector<RankingRow> rows = rankingRows(topSupportersOf(in.syncDocument), settings.size);
  const std::string metric = i18n::rankingMetricLabel(t, settings.metric);
  const std::string visible = i18n::formatGrouped(t, settings.size);
  const std::string liveRows = i18n::formatGrouped(t, static_cast<double>(rows.size()));
  // Shared by the header action and every widget card, since all the widgets are configured on the
  // same web page.
  const std::string settingsUrl = webUrl(in, "/dashboard/rankings");

  Json out = Json::object();
  out["id"] = pageId;
  out["kind"] = "rankings";
  out["title"] = t.translate("rankings.title");
  out["head"] = head(
      t.translate("dashboard.rankings"), t.translate("rankings.subtitle"),
      Json::array(
          {previewAction(t.translate("rankings.preview"), "rankings.preview"),
           mirror::openWebAction("top", t.translate("rankings.openTop"),
                                 webUrl(in, "/dashboard/top")),
           mirror::openWebAction("rankings", t.translate("rankings.openRankings"), settingsUrl)}));
  out["counters"] = Json::array(
      {mirror::counter("metric", t.translate("rankings.metric"), metric),
       mirror::counter("layout", t.translate("rankings.layout"), layoutLabel(t, settings.layout)),
       mirror::counter("reset", t.translate("rankings.reset"), rankLabel(t, settings.reset)),
       mirror::counter("visibleRanks", t.translate("rankings.visibleRanks"), visible),
       mirror::sourceCounter(t, "source", t.translate("rankings.source"), settings.source),
       mirror::counter("liveRows", t.translate("rankings.liveRows"), liveRows)});

  // Widget links need a token, so without one the cards are left out and a notice takes their
  // place. The leaderboard below does not need a link and is built either way.
  const bool locked = in.access.token.empty();
  // Null rather than an absent key, so the page has the same shape in both states.
  out["notice"] = locked ? Json(t.translate("token.required")) : Json(nullptr);
  Json cards = Json::array();
  if (!locked) {
    for (const RankingWidget& widget : rankingWidgets(in.access, settings)) {
      mirror::PreviewCard card;
      card.id = widget.key;
      card.label = t.translate(widget.labelKey);
      // A widget describes itself either with a dictionary key or with ready text; the key takes
      // precedence when it is set.
      card.subtitle = widget.detailKey.empty() ? widget.detail : t.translate(widget.detailKey);
      card.previewIntent = intentJson("rankings.preview");
      // The widget key comes back as the "widget" argument of rankings.copy, which finds the link
      // by it. The preview intent carries no key, as every card shows the same ranking preview.
      card.copyIntent = intentJson("rankings.copy", Json{{"widget", widget.key}});
      card.webUrl = settingsUrl;
      card.url = widget.url;
      // The metric is the widget's own and can differ from the one in the settings, while the two
      // rank figures are the same on every card.
      card.details =
          Json{{"counters",
                Json::array(
                    {mirror::counter("metric", t.translate("rankings.metric"),
                                     i18n::rankingMetricLabel(t, widget.metric)),
                     mirror::counter("visibleRanks", t.translate("rankings.visibleRanks"), visible),
                     mirror::counter("liveRows", t.translate("rankings.liveRows"), liveRows)})}};
      cards.push_back(mirror::previewCard(t, card));
    }
  }
  out["cards"] = std::move(cards);

  Json leaderboard = Json::array();
  for (const RankingRow& row : rows) {
    const Supporter& s = row.supporter;
    // The detail line shows coins and likes separately, and "points" holds rankingPoints(), so the
    // score can be compared with what the supporter gave.
    leaderboard.push_back(Json{{"rank", "#" + i18n::formatGrouped(t, row.rank)},
                               {"name", s.name},
                               {"detail", countMessage(t, "count.coins", s.giftCoins) + " / " +
                                              countMessage(t, "count.likes", s.likes)},
                               {"points", i18n::formatCount(t, s.rankingPoints())}});
  }
  out["leaderboard"] = Json{{"title", t.translate("rankings.leaderboard")},
                            {"rows", std::move(leaderboard)},
                            {"empty", t.translate("rankings.noRows")}};
  // Repeats the metric, layout and reset from the header counters beside the token state, so the
  // link settings can be read on their own.
  out["settings"] = Json{
      {"title", t.translate("rankings.widgetLinks")},
      {"counters", Json::array({mirror::tokenCounter(t, in.access),
                                mirror::counter("metric", t.translate("rankings.metric"), metric),
                                mirror::counter("layout", t.translate("rankings.layout"),
                                                layoutLabel(t, settings.layout)),
                                mirror::counter("reset", t.translate("rankings.reset"),
                                                rankLabel(t, settings.reset))})}};
  return out;
}

// --- supporters -------------------------------------------------------------------------

Json supportersPage(const PageInputs& in, std::string_view selectedSession) {
  const i18n::Translator& t = in.t;
  // The metric plays two parts: it is the argument of liveData.reset and the name looked up in
  // resetsOpen. A reset that is still open passes true to pendingAction.
  auto resetAction = [&in](std::string_view id, std::string label, std::string_view icon,
                           const char* metric) {
    return pendingAction(
        actionJson(id, std::move(label), icon, true,
                   intentJson("liveData.reset", Json{{"metric", metric}})),
        std::find(in.resetsOpen.begin(), in.resetsOpen.end(), metric) != in.resetsOpen.end());
  };
  const Json& list = topSupportersOf(in.syncDocument);
  // One scan supplies both the totals and the top list. The two references below point into
  // `scan`, so it has to stay alive while they are used.
  SupporterScan scan = scanSupporters(list, kSupporterRows);
  const SupporterTotals& totals = scan.totals;
  const std::vector<Supporter>& top = scan.top;

  Json out = Json::object();
  out["id"] = "supporters";
  out["kind"] = "supporters";
  out["title"] = t.translate("supporters.title");
  out["head"] =
      head(t.translate("sidebar.supporters"), t.translate("supporters.subtitle"),
           Json::array(
               {resetAction("reset", t.translate("supporters.reset"), "refresh-cw", "supporters"),
                resetAction("resetAll", t.translate("supporters.resetAll"), "trash-2", "all"),
                mirror::openWebAction("web", t.translate("supporters.open"),
                                      webUrl(in, "/dashboard/supporters")),
                mirror::openWebAction("analytics", t.translate("supporters.analytics"),
                                      webUrl(in, "/dashboard/analytics"))}));
  // These come from the scan's totals and so do not depend on how many supporters are listed
  // further down.
  out["counters"] =
      Json::array({mirror::counter("total", t.translate("supporters.total"),
                                   i18n::formatCount(t, static_cast<double>(totals.total))),
                   mirror::counter("giftSenders", t.translate("supporters.giftSenders"),
                                   i18n::formatCount(t, static_cast<double>(totals.giftSenders))),
                   mirror::counter("giftTypes", t.translate("supporters.giftTypes"),
                                   i18n::formatCount(t, static_cast<double>(totals.giftTypes))),
                   mirror::counter("coins", t.translate("supporters.coins"),
                                   i18n::formatCount(t, totals.coins)),
                   mirror::counter("likes", t.translate("supporters.likes"),
                                   i18n::formatCount(t, totals.likes)),
                   mirror::counter("comments", t.translate("supporters.comments"),
                                   i18n::formatCount(t, totals.comments))});

  // Uses `points`, whereas the rankings page uses rankingPoints(), so the two pages need not show
  // the same number for one supporter.
  auto coinsAndPoints = [&](const Supporter& s) {
    return countMessage(t, "count.points", s.points) + " / " +
           countMessage(t, "count.coins", s.giftCoins);
  };
  // Starts with a null supporter and an "empty" text, and the supporter is filled in only if the
  // list has one.
  Json topCard = Json{{"title", t.translate("supporters.top")},
                      {"empty", t.translate("supporters.empty")},
                      {"supporter", nullptr}};
  if (!top.empty()) {
    const Supporter& first = top.front();
    topCard["supporter"] = Json{
        {"name", first.name},
        {"line", coinsAndPoints(first)},
        {"counters", Json::array({mirror::counter("gifts", t.translate("supporters.gifts"),
                                                  i18n::formatCount(t, first.giftCount)),
                                  mirror::counter("likes", t.translate("supporters.likes"),
                                                  i18n::formatCount(t, first.likes)),
                                  mirror::counter("shares", t.translate("supporters.shares"),
                                                  i18n::formatCount(t, first.shares)),
                                  mirror::counter("comments", t.translate("supporters.comments"),
                                                  i18n::formatCount(t, first.comments))})}};
  }
  out["top"] = std::move(topCard);

  Json entries = Json::array();
  for (const Supporter& s : top) {
    // The place is taken from the number of entries already added. The object is built before it
    // is appended, so the first entry sees a size of 0 and becomes "#1".
    entries.push_back(
        Json{{"place", "#" + i18n::formatGrouped(t, static_cast<double>(entries.size() + 1))},
             {"name", s.name},
             {"coins", countMessage(t, "count.coins", s.giftCoins)},
             {"points", countMessage(t, "count.points", s.points)},
             {"gifts", giftsText(s, t)},
             {"giftCount", i18n::formatCount(t, s.giftCount)}});
  }
  out["list"] = Json{{"title", t.translate("supporters.title")},
                     {"entries", std::move(entries)},
                     {"empty", t.translate("supporters.empty")}};

  const Json& sessions = in.sessions;
  // Anything but an array counts as no sessions, which also prevents the indexing below.
  std::size_t total = sessions.is_array() ? sessions.size() : 0;
  // With 9 saved lives, 6 pills are shown while the count beside the title still says 9.
  std::size_t shown = std::min(total, kHistoryPills);
  // The first session is the default. An empty id, an id that no longer exists, or one beyond the
  // sixth session leaves it at 0, so exactly one pill is marked whenever there are any.
  std::size_t selected = 0;
  for (std::size_t i = 0; i < shown; ++i) {
    if (!selectedSession.empty() && textField(sessions[i], "id") == selectedSession) selected = i;
  }
  Json pills = Json::array();
  for (std::size_t i = 0; i < shown; ++i) {
    const Json& session = sessions[i];
    // Only the status "active" counts as open; every other value, including a missing one, is
    // shown as ended.
    const bool open = textField(session, "status") == "active";
    const std::string id = textField(session, "id");
    pills.push_back(
        Json{{"id", id},
             {"started", dateTimeOf(t, session, "startedAt")},
             {"figures", countMessage(t, "count.events", countField(session, "events")) + " / " +
                             countMessage(t, "count.actions", countField(session, "actions"))},
             {"open", open},
             {"state", t.translate(open ? "archive.open" : "archive.ended")},
             {"selected", i == selected},
             {"intent", intentJson("supporters.select", Json{{"id", id}})}});
  }
  // The details are built only when something is shown, because sessions[selected] with an index
  // of 0 would be out of range for an empty array.
  out["history"] =
      Json{{"title", t.translate("supporters.history")},
           {"count", countMessage(t, "count.savedLives", static_cast<double>(total))},
           {"pills", std::move(pills)},
           {"details",
            shown == 0 ? Json(nullptr) : liveDetailsView(sessions[selected], t, in.now, true)},
           {"empty", t.translate("supporters.noHistory")}};
  return out;
}

// --- analytics --------------------------------------------------------------------------

Json analyticsPage(const PageInputs& in) {
  const i18n::Translator& t = in.t;
  static const Json kNoSessions = Json::array();
  const Json& sessions = in.sessions.is_array() ? in.sessions : kNoSessions;
  // Calculated once and used in three places: the error rate, the engagement bars and the history
  // totals.
  records::SessionTotals totals = records::sessionTotals(sessions);
  // May be null when there is no snapshot, so the direct reads below check it first.
  const Json* snapshot = liveSnapshotOf(in.syncDocument);

  Json out = Json::object();
  out["id"] = "analytics";
  out["kind"] = "analytics";
  out["title"] = t.translate("analytics.title");
  out["head"] = head(t.translate("dashboard.analytics"), t.translate("analytics.subtitle"),
                     Json::array({mirror::openWebAction("web", t.translate("analytics.open"),
                                                        webUrl(in, "/dashboard/analytics"))}));
  // The average is divided by 1000 because formatSeconds takes seconds, and rounded because it
  // takes a whole number. The viewers, likes and gifts figures come from liveFigure, so they
  // describe the snapshot or summary and are not averages over the saved sessions.
  out["counters"] =
      Json::array({mirror::counter("avgLiveTime", t.translate("analytics.avgLiveTime"),
                                   t.formats().formatSeconds(static_cast<long long>(std::llround(
                                       records::averageLiveMs(sessions, in.now) / 1000)))),
                   mirror::counter("errorRate", t.translate("analytics.errorRate"),
                                   i18n::formatPercent(t, records::errorRate(totals))),
                   mirror::counter("viewers", t.translate("analytics.viewers"),
                                   i18n::formatCount(t, liveFigure(in.syncDocument, "viewers"))),
                   mirror::counter("likesPerLive", t.translate("analytics.likesPerLive"),
                                   i18n::formatCount(t, liveFigure(in.syncDocument, "totalLikes"))),
                   mirror::counter("giftsPerLive", t.translate("analytics.giftsPerLive"),
                                   i18n::formatCount(t, liveFigure(in.syncDocument, "totalGifts"))),
                   mirror::counter("sessions", t.translate("analytics.sessions"),
                                   i18n::formatCount(t, static_cast<double>(sessions.size())))});

  // Reads only the snapshot, without liveFigure's fallback to the summary. The bars can therefore
  // be based on 0 viewers while the counter above shows the summary's number.
  double viewers = snapshot ? countField(*snapshot, "viewers") : 0;
  double likes = snapshot ? countField(*snapshot, "totalLikes") : 0;
  Json bars = Json::array();
  // Viewers and likes belong to the current snapshot, but the event count is the total over all
  // sessions.
  for (int height : records::engagementBars(viewers, likes, totals.events)) {
    // The label numbers the bar from 1, so a first bar with height 40 is labelled with 1 and 40
    // percent. As with the supporter places, the size is read before the bar is appended.
    bars.push_back(Json{{"percent", height},
                        {"label", i18n::formatGrouped(t, static_cast<double>(bars.size() + 1)) +
                                      ": " + i18n::formatPercent(t, height)}});
  }
  out["engagement"] = Json{{"title", t.translate("analytics.engagement")},
                           {"subtitle", t.translate("analytics.currentLive")},
                           {"bars", std::move(bars)}};

  Json recent = Json::array();
  // Takes the first five sessions in their given order; nothing is sorted here.
  for (std::size_t i = 0; i < sessions.size() && i < kAnalyticsSessions; ++i) {
    const Json& session = sessions[i];
    // The duration is asked for without the last-event fallback, so a session with no end time can
    // show a different duration here than it does as the top session.
    recent.push_back(
        Json{{"id", textField(session, "id")},
             {"started", dateTimeOf(t, session, "startedAt")},
             {"events", countMessage(t, "count.events", countField(session, "events"))},
             {"duration", sessionDuration(t, session, in.now, false)}});
  }
  // The supporters figure comes from the snapshot's list, whereas its three neighbours in the
  // history totals are summed over the sessions.
  const double supporters = static_cast<double>(listField(snapshot, "topSupporters").size());
  out["history"] =
      Json{{"title", t.translate("analytics.history")},
           {"totals", Json::array({mirror::counter("events", t.translate("archive.events"),
                                                   i18n::formatGrouped(t, totals.events)),
                                   mirror::counter("actions", t.translate("analytics.actions"),
                                                   i18n::formatGrouped(t, totals.actions)),
                                   mirror::counter("errors", t.translate("analytics.errors"),
                                                   i18n::formatGrouped(t, totals.errors)),
                                   mirror::counter("supporters", t.translate("snapshot.supporters"),
                                                   i18n::formatGrouped(t, supporters))})},
           {"sessions", std::move(recent)},
           {"empty", t.translate("analytics.noSessions")}};

  Json topSession = Json{{"title", t.translate("analytics.topSession")},
                         {"empty", t.translate("analytics.noSessions")},
                         {"session", nullptr}};
  // No index means there is no top session, and the null set above stays with its "empty" text.
  if (std::optional<std::size_t> index = records::topSessionIndex(sessions)) {
    const Json& session = sessions[*index];
    // Passes true for the duration, so a session that never got an end time is measured up to its
    // last event.
    topSession["session"] =
        Json{{"started", dateTimeOf(t, session, "startedAt")},
             {"figures",
              Json::array({mirror::counter("events", t.translate("archive.events"),
                                           i18n::formatGrouped(t, countField(session, "events"))),
                           mirror::counter("actions", t.translate("archive.actions"),
                                           i18n::formatGrouped(t, countField(session, "actions"))),
                           mirror::counter("errors", t.translate("archive.errors"),
                                           i18n::formatGrouped(t, countField(session, "errors"))),
                           mirror::counter("duration", t.translate("archive.duration"),
                                           sessionDuration(t, session, in.now, true))})}};
  }
  out["topSession"] = std::move(topSession);

  Json mix = Json::array();
  // The mix is worked out from the saved sessions together with the snapshot's recent activity, so
  // both have to be passed to eventMix.
  const Json& activity = listField(snapshot, "recentActivity");
  for (const records::EventMixEntry& entry : records::eventMix(sessions, activity)) {
    mix.push_back(Json{{"kind", entry.kind},
                       {"label", i18n::eventKindLabel(t, entry.kind)},
                       {"count", i18n::formatGrouped(t, static_cast<double>(entry.count))},
                       {"percent", entry.percent}});
  }
  out["eventMix"] = Json{{"title", t.translate("analytics.eventMix")},
                         {"rows", std::move(mix)},
                         {"empty", t.translate("analytics.noActivity")}};
  return out;
}

// --- comments ---------------------------------------------------------------------------

Json commentsPage(const PageInputs& in, std::string_view link) {
  const i18n::Translator& t = in.t;
  CommentSettings settings = commentSettingsOf(in.syncDocument);
  std::size_t recentCount = 0;
  // At most five comments come back, or fewer if the user's limit is lower. The count is returned
  // separately through recentCount, so the "recent" counter does not depend on the length of this
  // list.
  std::vector<Comment> comments = recentComments(
      in.syncDocument, std::min<std::size_t>(kLocalPreviewComments, settings.limit), &recentCount);
  const std::string chat = chatLink(in.access, settings);
  const std::string dock = dockLink(in.access);
  // Any value other than "dock" means chat. selectedLink is derived from this flag and not copied
  // from the argument, so an unexpected value still yields a valid intent and one marked link.
  const bool dockSelected = link == "dock";
  const std::string selectedUrl = dockSelected ? dock : chat;
  const std::string selectedLink = dockSelected ? "dock" : "chat";

  Json out = Json::object();
  out["id"] = "comments";
  out["kind"] = "comments";
  out["title"] = t.translate("comments.title");
  out["head"] =
      head(t.translate("sidebar.comments"), t.translate("comments.subtitle"),
           Json::array({previewAction(t.translate("comments.preview"), "comments.preview"),
                        mirror::openWebAction("web", t.translate("comments.open"),
                                              webUrl(in, "/dashboard/comments"))}));
  out["counters"] = Json::array(
      {mirror::counter("theme", t.translate("comments.theme"), themeLabel(t, settings.theme)),
       mirror::counter("visible", t.translate("comments.visible"),
                       i18n::formatGrouped(t, static_cast<double>(settings.limit))),
       mirror::counter("avatars", t.translate("comments.avatars"),
                       t.translate(settings.avatars ? "social.on" : "social.off")),
       mirror::counter("recent", t.translate("comments.recent"),
                       i18n::formatGrouped(t, static_cast<double>(recentCount))),
       mirror::tokenCounter(t, in.access),
       mirror::sourceCounter(t, "source", t.translate("comments.source"), settings.source)});

  // The preview button always shows the comments on the overlay, while the copy label, the copied
  // link and the opened widget all follow the selected link.
  out["preview"] = mirror::previewBlock(
      t, t.translate("comments.livePreview"), t.translate("comments.livePreviewHelp"),
      Json::array({previewAction(t.translate("comments.preview"), "comments.preview"),
                   mirror::copyAction(
                       t.translate(dockSelected ? "comments.copyDock" : "comments.copyChat"),
                       selectedUrl, intentJson("comments.copy", Json{{"link", selectedLink}})),
                   mirror::openWidgetAction(t, selectedUrl)}),
      selectedUrl);
  out["preview"]["label"] = t.translate(dockSelected ? "comments.obsDock" : "comments.chatWidget");

  Json lines = Json::array();
  for (const Comment& comment : comments) {
    // The badge is an avatar substitute made from the first two UTF-16 units of the username, so
    // "viewer" gives "VI"; it is null when avatars are off. The name falls back to the username
    // when there is no display name.
    lines.push_back(
        Json{{"id", comment.id},
             {"badge", settings.avatars
                           ? Json(common::toUpper(common::truncateUtf16(comment.username, 2)))
                           : Json(nullptr)},
             {"name", comment.displayName.empty() ? comment.username : comment.displayName},
             {"comment", comment.comment}});
  }
  // The colours are checked to be "#" and six hex digits, so they can go into a style as they are.
  out["card"] = Json{{"theme", settings.theme},
                     {"background", settings.backgroundColor + "dd"},
                     {"nameColor", settings.nameColor},
                     {"textColor", settings.textColor},
                     {"comments", std::move(lines)}};

  Json links = Json::array();
  // Each tuple holds the id, label key, copy key and link of one entry, and both entries go
  // through the same code. The ids become plain character pointers, but comparing them with
  // selectedLink, a std::string, compares the text and not the addresses.
  for (const auto& [id, labelKey, copyKey, url] :
       {std::tuple{"chat", "comments.chatWidget", "comments.copyChat", chat},
        std::tuple{"dock", "comments.obsDock", "comments.copyDock", dock}}) {
    // The id is reused as the "link" argument of both intents, so it has to be one of the values
    // that comments.select and comments.copy permit.
    links.push_back(
        Json{{"id", id},
             {"label", t.translate(labelKey)},
             {"selected", selectedLink == id},
             {"link", mirror::linkText(t, url)},
             {"actions",
              Json::array({actionJson("select", t.translate("comments.preview"), "play", true,
                                      intentJson("comments.select", Json{{"link", id}})),
                           mirror::copyAction(t.translate(copyKey), url,
                                              intentJson("comments.copy", Json{{"link", id}}))})}});
  }
  out["links"] = std::move(links);
  return out;
}

// --- bot replies ------------------------------------------------------------------------

Json botRepliesPage(const PageInputs& in, std::string_view testText) {
  const i18n::Translator& t = in.t;
  AutoReplies replies = autoRepliesOf(in.syncDocument);
  // Counts the rules' own switches only. The number can be above 0 while the bot as a whole is
  // disabled, because replies.enabled is not considered.
  const std::size_t enabledRules = static_cast<std::size_t>(
      std::count_if(replies.rules.begin(), replies.rules.end(),
                    [](const AutoReplyRule& rule) { return rule.enabled; }));
  // Used as the header title as well as the mode counter, so the page opens with the bot's state
  // and not with its name.
  const std::string state = t.translate(replies.enabled ? "bot.enabled" : "bot.disabled");

  Json out = Json::object();
  out["id"] = "bot-replies";
  out["kind"] = "bot-replies";
  out["title"] = t.translate("bot.title");
  out["head"] = head(state, t.translate("bot.subtitle"),
                     Json::array({mirror::openWebAction("web", t.translate("bot.open"),
                                                        webUrl(in, "/dashboard/auto-replies")),
                                  mirror::openWebAction("widget", t.translate("bot.commentWidget"),
                                                        botCommentLink(in.access))}));
  out["enabled"] = replies.enabled;
  out["counters"] = Json::array(
      {mirror::counter("mode", t.translate("bot.mode"), state),
       mirror::counter("rules", t.translate("bot.rules"),
                       i18n::formatGrouped(t, static_cast<double>(replies.rules.size()))),
       mirror::counter("enabledRules", t.translate("bot.enabledRules"),
                       i18n::formatGrouped(t, static_cast<double>(enabledRules))),
       mirror::sourceCounter(t, "source", t.translate("bot.source"), replies.source)});

  // From here on the local name hides common::field, so a field lookup later in this function
  // would need the qualified name. "bot.test" is the intent that sends the edited text back.
  Json field =
      formField("test", "text", t.translate("bot.test"), std::string(testText), true, "bot.test");
  field["placeholder"] = t.translate("bot.testPlaceholder");
  // Null means no rule matched. The whole set of replies is passed in, so a rule too far down to
  // be listed below can still be the match.
  const AutoReplyRule* match = matchReply(replies, testText);
  // Both results have the same four keys, with empty strings for what does not apply, so the page
  // can read them without asking which case it is.
  Json result = match ? Json{{"matched", true},
                             {"title", t.translate("bot.matched")},
                             {"text", match->reply},
                             {"help", ""}}
                      : Json{{"matched", false},
                             {"title", t.translate("bot.noMatch")},
                             {"text", ""},
                             {"help", t.translate("bot.liveRequired")}};
  out["test"] = Json{{"title", t.translate("bot.test")}, {"field", field}, {"result", result}};

  Json rules = Json::array();
  for (const AutoReplyRule& rule : replies.rules) {
    // Stops at eight entries. With 12 rules the counter above says 12 and the list holds the first
    // 8.
    if (rules.size() >= kBotRules) break;
    rules.push_back(Json{{"id", rule.id},
                         {"enabled", rule.enabled},
                         {"state", t.translate(rule.enabled ? "bot.enabled" : "bot.disabled")},
                         {"trigger", t.translate("bot.trigger") + ": " + rule.trigger},
                         {"reply", t.translate("bot.reply") + ": " + rule.reply}});
  }
  out["rules"] = Json{{"title", t.translate("bot.rules")},
                      {"entries", std::move(rules)},
                      {"empty", t.translate("bot.noRules")},
                      {"emptyHelp", t.translate("bot.liveRequired")}};
  return out;
}

// --- loyalty ----------------------------------------------------------------------------

Json loyaltyPage(const PageInputs& in, std::string_view link) {
  const i18n::Translator& t = in.t;
  Loyalty loyalty = loyaltyOf(in.syncDocument);
  const std::string store = loyaltyStoreLink(in.access);
  const std::string bot = loyaltyBotLink(in.access);
  // Any value other than "bot" means the store page, and selectedLink is derived from the flag for
  // the same reason as on the comments page.
  const bool botSelected = link == "bot";
  const std::string selectedUrl = botSelected ? bot : store;
  const std::string selectedLink = botSelected ? "bot" : "store";
  // Unlike the rankings page, a missing token does not remove anything here; it only adds a
  // sentence to the preview's help text.
  const bool locked = in.access.token.empty();

  Json out = Json::object();
  out["id"] = "loyalty";
  out["kind"] = "loyalty";
  out["title"] = t.translate("loyalty.title");
  out["head"] = head(t.translate("dashboard.loyalty"), t.translate("loyalty.subtitle"),
                     Json::array({previewAction(t.translate("loyalty.preview"), "loyalty.preview"),
                                  mirror::openWebAction("web", t.translate("loyalty.open"),
                                                        webUrl(in, "/dashboard/loyalty"))}));
  // The store counter says only whether an address is set and does not show it. Total members use
  // formatCount, while the points issued use formatGrouped.
  out["counters"] = Json::array(
      {mirror::counter("members", t.translate("loyalty.members"),
                       i18n::formatCount(t, loyalty.totalMembers)),
       mirror::counter("points", t.translate("loyalty.points"),
                       i18n::formatGrouped(t, loyalty.totalPointsIssued)),
       mirror::counter(
           "store", t.translate("loyalty.store"),
           t.translate(loyalty.storeUrl.empty() ? "overview.notSet" : "dashboard.active")),
       mirror::counter("prefix", t.translate("loyalty.prefix"), loyalty.codePrefix),
       mirror::counter("tiers", t.translate("loyalty.tiers"),
                       i18n::formatGrouped(t, static_cast<double>(loyalty.tierCount))),
       mirror::sourceCounter(t, "source", t.translate("loyalty.source"), loyalty.source)});

  std::string help = t.translate("loyalty.livePreviewHelp");
  // Appended after a space because the help text is already a complete sentence of its own.
  if (locked) help += " " + t.translate("token.required");
  out["preview"] = mirror::previewBlock(
      t, t.translate("loyalty.livePreview"), std::move(help),
      Json::array({previewAction(t.translate("loyalty.preview"), "loyalty.preview"),
                   mirror::copyAction(
                       t.translate(botSelected ? "loyalty.copyBot" : "loyalty.copyStore"),
                       selectedUrl, intentJson("loyalty.copy", Json{{"link", selectedLink}})),
                   mirror::openWidgetAction(t, selectedUrl)}),
      selectedUrl);
  out["preview"]["label"] = t.translate(botSelected ? "loyalty.bot" : "loyalty.storePage");

  Json rows = Json::array();
  for (const LoyaltyRow& row : loyalty.leaderboard) {
    // The rank is already text in the record, so it gets the "#" without number formatting, unlike
    // the ranks on the rankings page.
    rows.push_back(Json{{"rank", "#" + row.rank},
                        {"username", row.username},
                        {"tier", row.tierNameAr},
                        {"points", i18n::formatGrouped(t, row.points)}});
  }
  out["leaderboard"] = Json{{"title", t.translate("archive.topSupporters")},
                            {"rows", std::move(rows)},
                            {"empty", t.translate("loyalty.noMembers")},
                            {"emptyHelp", t.translate("dashboard.waitingSync")}};

  Json tiers = Json::array();
  for (const LoyaltyTier& tier : loyalty.tiers) {
    // nameAr is preferred and nameEn is used only when it is empty. A tier with a 10 percent
    // discount is then listed as its name followed by ": 10%".
    std::string name = tier.nameAr.empty() ? tier.nameEn : tier.nameAr;
    tiers.push_back(name + ": " + common::numberToText(tier.discountPercent) + "%");
  }
  // When there is no reply, "reply" holds a translated placeholder. "hasReply" is what tells a
  // real reply from that placeholder, so the text itself should not be used for the decision.
  out["side"] = Json{{"title", t.translate("loyalty.latestReply")},
                     {"reply", loyalty.latestReply ? Json(*loyalty.latestReply)
                                                   : Json(t.translate("loyalty.noReply"))},
                     {"hasReply", loyalty.latestReply.has_value()},
                     {"code", loyalty.latestCode},
                     {"tiersTitle", t.translate("loyalty.tiers")},
                     {"tiers", std::move(tiers)}};

  Json links = Json::array();
  // Follows the same pattern as the comments links: one tuple per link, with ids that must match
  // the values loyalty.select and loyalty.copy permit. Both entries are always listed, even when
  // their links are empty.
  for (const auto& [id, labelKey, copyKey, url] :
       {std::tuple{"store", "loyalty.storePage", "loyalty.copyStore", store},
        std::tuple{"bot", "loyalty.bot", "loyalty.copyBot", bot}}) {
    links.push_back(
        Json{{"id", id},
             {"label", t.translate(labelKey)},
             {"selected", selectedLink == id},
             {"link", mirror::linkText(t, url)},
             {"actions",
              Json::array({actionJson("select", t.translate("loyalty.preview"), "play", true,
                                      intentJson("loyalty.select", Json{{"link", id}})),
                           mirror::copyAction(t.translate(copyKey), url,
                                              intentJson("loyalty.copy", Json{{"link", id}}))})}});
  }
  out["links"] = std::move(links);
  return out;
}

}  // namespace kavro::shell::app::community
