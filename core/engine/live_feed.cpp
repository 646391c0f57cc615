/*
 * Passes live events to the engine and keeps a capped list of display rows about them, newest
 * first. The engine gets the event first, because the number of actions it reports goes into the
 * row and back to the caller. Each row's detail text is chosen by the event's kind. Wording and
 * number format come from the functions the caller supplies, or from the English texts and the
 * grouping here when those are not set.
 */
#include "core/engine/live_feed.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "core/common/time.hpp"
#include "core/common/value.hpp"

namespace kavro::engine {
namespace {

// An unknown key is returned as it is, so a text without an entry shows up as its key. The view
// may refer to the argument and must not outlive it.
std::string_view englishOf(std::string_view key) {
  if (key == "event.gift") return "Gift";
  if (key == "event.coins") return "{count} coins";
  if (key == "event.comment") return "Comment";
  if (key == "event.totalLikes") return "{count} total likes";
  if (key == "event.newFollower") return "New follower";
  if (key == "event.superFanJoined") return "Super Fan joined";
  if (key == "event.joinedLive") return "Joined live";
  if (key == "event.superFanEvent") return "Super Fan event";
  return key;
}

std::string nonEmptyOr(std::string text, const Json& event, std::string_view key) {
  return text.empty() ? common::textField(event, key) : text;
}

}  // namespace

std::string englishFeedText(std::string_view key, const TextValues& values) {
  std::string text(englishOf(key));
  for (const auto& [name, value] : values) {
    std::string placeholder = "{" + name + "}";
    // The search resumes behind the inserted value. A value that contains its own placeholder,
    // such as "{count}" for count, would otherwise be replaced forever.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

// Rounds to at most three fraction digits and drops trailing zeros: 1234.5 is printed as
// "1234.500", split at the point and returned as "1,234.5".
std::string groupThousands(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "∞" : "-∞";
  // Three fraction digits of the largest double take about 312 characters.
  std::array<char, 400> buffer{};
  // The sign is left out here so that the grouping below counts digits only; it is put back at the
  // end.
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                 std::chars_format::fixed, 3);
  if (ec != std::errc()) return common::numberToText(value);
  std::string_view digits(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  std::size_t point = digits.find('.');
  std::string_view whole = digits.substr(0, point);
  std::string fraction(point == std::string_view::npos ? std::string_view()
                                                       : digits.substr(point + 1));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string grouped;
  grouped.reserve(whole.size() + whole.size() / 3 + fraction.size() + 2);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes in wherever the number of digits left is a multiple of three. For "1234567"
    // that is before index 1 (6 left) and index 4 (3 left), giving "1,234,567".
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(whole[i]);
  }
  // A negative value that rounds to zero loses its sign: -0.0004 gives "0", not "-0".
  bool negative = value < 0 && (grouped != "0" || !fraction.empty());
  if (!fraction.empty()) grouped.append(".").append(fraction);
  return negative ? "-" + grouped : grouped;
}

// A viewer's own words or the gift's name are shown untranslated, and the translated text steps in
// when they are empty. A kind not handled here shows the event's source.
std::string liveFeedDetail(const LiveEvent& event, const FeedText& text) {
  std::string kind = common::textField(event, "kind");
  auto t = [&text](std::string_view key, const TextValues& values = {}) {
    return text.translate ? text.translate(key, values) : englishFeedText(key, values);
  };
  auto number = [&text](double value) {
    return text.formatNumber ? text.formatNumber(value) : groupThousands(value);
  };
  if (kind == "gift") {
    std::string detail = common::textField(event, "giftName");
    if (detail.empty()) detail = t("event.gift");
    // The coins are added only when the field is set, so the English detail is "Rose - 5 coins" or
    // just "Rose".
    if (common::fieldSet(event, "giftCoins")) {
      detail +=
          " - " + t("event.coins", {{"count", number(common::numberField(event, "giftCoins", 0))}});
    }
    return detail;
  }
  if (kind == "comment") {
    std::string comment = common::textField(event, "comment");
    return comment.empty() ? t("event.comment") : comment;
  }
  if (kind == "like") {
    return t("event.totalLikes", {{"count", number(common::numberField(event, "totalLikes", 0))}});
  }
  if (kind == "follow") return t("event.newFollower");
  if (kind == "join") {
    return common::fieldSet(event, "isSuperFan") ? t("event.superFanJoined")
                                                 : t("event.joinedLive");
  }
  if (kind == "superfan") return t("event.superFanEvent");
  return common::textField(event, "source");
}

Json LiveFeedEntry::toJson() const {
  Json out = Json::object();
  out["id"] = id;
  out["at"] = at;
  out["kind"] = kind;
  out["username"] = username;
  out["displayName"] = displayName;
  out["detail"] = detail;
  out["country"] = country;
  out["actions"] = actions;
  return out;
}

// The engine and the clock are held by reference, so both must outlive the feed.
LiveFeed::LiveFeed(ActionEngine& engine, const runtime::Scheduler& clock, FeedText text)
    : engine_(engine), clock_(clock), text_(std::move(text)) {}

std::size_t LiveFeed::feedLiveEvent(LiveEvent event) {
  return feedLiveEvent(std::make_shared<const Json>(std::move(event)));
}

std::size_t LiveFeed::feedLiveEvent(LiveEventPtr event) {
  // A null pointer becomes an empty event, because the event is dereferenced below. It still
  // reaches the engine and still adds a row.
  if (!event) event = std::make_shared<const Json>(Json::object());
  // The pointer is passed without a move, since the row is built from the same event afterwards.
  std::size_t count = engine_.enqueueEvent(event);
  const Json& e = *event;
  LiveFeedEntry entry;
  entry.id = common::textField(e, "id");
  entry.at = common::formatIsoUtc(clock_.nowMs());
  // The source stands in for a missing kind, as the country name does for a missing code below.
  entry.kind = nonEmptyOr(common::textField(e, "kind"), e, "source");
  entry.username = common::textField(e, "username");
  entry.displayName = common::textField(e, "displayName");
  entry.detail = liveFeedDetail(e, text_);
  entry.country = nonEmptyOr(common::textField(e, "countryCode"), e, "countryName");
  entry.actions = count;
  // New rows enter at the front, so trimming from the back drops the oldest ones.
  entries_.push_front(std::move(entry));
  while (entries_.size() > kLiveFeedCap) entries_.pop_back();
  return count;
}

}  // namespace kavro::engine
