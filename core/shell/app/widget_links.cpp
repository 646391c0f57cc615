/*
 * Builds the list of widget pages and turns each page's path into a full address under the service
 * origin. The list comes from the sync document when that yields at least one usable entry,
 * otherwise from the fixed tables below. A path then goes through widgetLink, which sets the token
 * in its query, and on to widgetPageUrl, which checks the finished address and returns an empty
 * string for a refused one. The masking function works on a finished link and changes only the
 * text that is shown.
 */
#include "core/shell/app/widget_links.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/i18n/labels.hpp"
#include "core/service/http.hpp"
#include "core/shell/app/pages.hpp"

namespace kavro::shell::app {
namespace {

// The views point at string literals, so rows can stay constexpr; builtInWidgetCatalog copies them
// into owning strings. The key doubles as the access key and as the end of the label key.
struct FixedRow {
  std::string_view key;
  std::string_view group;
  std::string_view path;
};

constexpr std::array<FixedRow, 15> kFixedRows = {{
    {"alert.follow", "alerts", "/widget/alert?kind=follow"},
    {"alert.like", "alerts", "/widget/alert?kind=like"},
    {"alert.gift", "alerts", "/widget/alert?kind=gift"},
    {"goal.follow", "goals", "/widget/follow-goal?target=1000"},
    {"goal.gift", "goals", "/widget/gift-goal?target=5000"},
    {"goal.like", "goals", "/widget/like-goal?target=10000"},
    {"leaderboard.gifts", "rankings",
     "/widget/leaderboard?metric=gifts&size=10&layout=stack&unit=diamonds&skin=velvet"},
    {"leaderboard.likes", "rankings",
     "/widget/leaderboard?metric=likes&size=10&layout=stack&unit=likes&skin=velvet"},
    {"leaderboard.supporters", "rankings",
     "/widget/leaderboard?metric=supporters&size=20&layout=stack&unit=diamonds&skin=velvet"},
    {"actions", "studio", "/widget/actions?mode=actions&screen=1"},
    {"effects", "studio", "/widget/effects?type=actions-slider"},
    {"tts", "studio", "/widget/tts?enabled=true&language=ar-SA&speed=100&pitch=100&volume=80"},
    {"comments", "studio", "/widget/comments?mode=dock&theme=compact"},
    {"social", "studio", "/widget/social?style=orbRotator&layout=list"},
    {"loyalty-bot", "bot", "/widget/loyalty-bot"},
}};

// Widget kinds the service renders without a fixed catalogue row: their entries are made from
// their keys.
constexpr std::array<std::string_view, 2> kKeyedKinds = {"leaderboard.combined", "challenge"};

// The closing slash matters: "/widgets/tts" or a bare "/widget" does not match. The catalogue
// filter and both checks in widgetPageUrl use this same prefix.
constexpr std::string_view kWidgetPrefix = "/widget/";

bool isGroup(std::string_view group) {
  return std::find(std::begin(kWidgetGroups), std::end(kWidgetGroups), group) !=
         std::end(kWidgetGroups);
}

// An absent field and one of another type both give nullopt, while an empty string counts as a
// value.
std::optional<std::string> optionalText(const Json& entry, std::string_view key) {
  const Json* value = common::field(entry, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

// One control character discards the whole token instead of being cut out, since a shortened token
// would be a different one. The cast to unsigned char is needed where char is signed: UTF-8 bytes
// from 0x80 up would be negative there and pass for control characters.
std::string usableWidgetToken(std::string_view token) {
  bool control = std::any_of(token.begin(), token.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  return control ? std::string() : std::string(token);
}

std::vector<WidgetEntry> builtInWidgetCatalog() {
  std::vector<WidgetEntry> out;
  out.reserve(kFixedRows.size() + kKeyedKinds.size());
  for (const FixedRow& row : kFixedRows) {
    out.push_back(WidgetEntry{std::string(row.key), std::string(row.group),
                              "access." + std::string(row.key), std::nullopt, std::nullopt,
                              std::string(row.path), std::string(row.key)});
  }
  for (std::string_view key : kKeyedKinds) {
    std::string path = std::string(kWidgetPrefix) + std::string(key);
    // Only the path swaps dots for dashes: "leaderboard.combined" gives
    // "/widget/leaderboard-combined", while the key and access key keep the dot.
    std::replace(path.begin(), path.end(), '.', '-');
    out.push_back(WidgetEntry{std::string(key), "studio", "access." + std::string(key),
                              i18n::sectionLabel(key), std::nullopt, std::move(path),
                              std::string(key)});
  }
  return out;
}

// Walks the list once, skipping unusable items, and remembers in `positions` where each identity
// sits in `out`. Indices are stored because pointers into the vector could dangle when it grows.
std::vector<WidgetEntry> widgetCatalog(const Json* syncDocument) {
  const Json* access = syncDocument ? common::field(*syncDocument, "access") : nullptr;
  const Json* list = access ? common::field(*access, "widgetCatalog") : nullptr;
  std::vector<WidgetEntry> out;
  if (list != nullptr && list->is_array()) {
    std::map<std::string, std::size_t, std::less<>> positions;
    std::size_t read = 0;
    for (const Json& item : *list) {
      // Counts skipped items too, so a list full of unusable entries also stops after 512.
      if (++read > kWidgetCatalogRead) break;
      if (!item.is_object()) continue;
      const Json* enabled = common::field(item, "enabled");
      // Only an explicit boolean false hides an entry; a missing or non-boolean "enabled" leaves
      // it in.
      if (enabled != nullptr && enabled->is_boolean() && !enabled->get<bool>()) continue;
      std::optional<std::string> path = optionalText(item, "path");
      if (!path || !path->starts_with(kWidgetPrefix)) continue;
      WidgetEntry entry;
      entry.key = optionalText(item, "key").value_or("");
      std::string group = optionalText(item, "group").value_or("");
      // An unknown or missing group falls back to "studio", so each entry lands in a group the
      // panel lists.
      entry.group = isGroup(group) ? group : "studio";
      std::optional<std::string> accessKey = optionalText(item, "accessKey");
      entry.accessKey = accessKey ? *accessKey : entry.key;
      entry.labelKey = "access." + entry.accessKey;
      entry.label = optionalText(item, "label");
      entry.labelAr = optionalText(item, "labelAr");
      entry.path = std::move(*path);
      // Duplicates are recognised by access key, or by key when that is empty. Entries with
      // neither share the empty identity, so the last of them stays.
      std::string id = entry.accessKey.empty() ? entry.key : entry.accessKey;
      if (auto seen = positions.find(id); seen != positions.end()) {
        out[seen->second] = std::move(entry);
      } else {
        // Reached only by a new identity, so replacements still work when the list is full. The
        // 65th distinct one ends the reading.
        if (out.size() >= kWidgetCatalogCap) break;
        positions.emplace(std::move(id), out.size());
        out.push_back(std::move(entry));
      }
    }
  }
  // A list whose items were all filtered out is treated like a missing one.
  return out.empty() ? builtInWidgetCatalog() : out;
}

std::string widgetEntryLabel(const i18n::Translator& translator, const WidgetEntry& entry) {
  if (translator.has(entry.labelKey)) return translator.translate(entry.labelKey);
  if (entry.label) return *entry.label;
  if (entry.labelAr) return *entry.labelAr;
  return i18n::sectionLabel(translator, entry.accessKey.empty() ? entry.key : entry.accessKey);
}

std::string widgetPageUrl(std::string_view origin, std::string_view pathAndQuery) {
  if (!pathAndQuery.starts_with(kWidgetPrefix)) return {};
  // Characters that a browser would drop or read differently stop the link: what is copied must
  // be what is checked below.
  bool odd = std::any_of(pathAndQuery.begin(), pathAndQuery.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '\\' || c == '#';
  });
  if (odd) return {};
  // A browser reads an encoded dot as a dot: "/widget/%2e%2e/" climbs like "/widget/../".
  std::string_view pathPart = pathAndQuery.substr(0, pathAndQuery.find('?'));
  // Only the part before "?" is searched, as dots in a query do not move the path. A "%" at the
  // very end is harmless: substr then starts at the end and gives an empty view.
  for (std::size_t at = pathPart.find('%'); at != std::string_view::npos;
       at = pathPart.find('%', at + 1)) {
    if (pathPart.substr(at + 1, 2) == "2e" || pathPart.substr(at + 1, 2) == "2E") return {};
  }
  std::string url = serviceUrl(origin, pathAndQuery);
  // Only a widget page of the service itself: dot segments or another authority that moved the
  // link elsewhere leave nothing. Pages build many links against one origin.
  thread_local std::string lastOrigin;
  thread_local std::string home;
  // The empty test covers the first call, when an empty origin would equal the still empty
  // lastOrigin, and retries an origin that gave no home address.
  if (home.empty() || lastOrigin != origin) {
    lastOrigin = std::string(origin);
    home = serviceUrl(origin, "/");
  }
  std::optional<std::string> linkPath = urlPath(url);
  if (!isWebUrl(home) || !linkPath || !linkPath->starts_with(kWidgetPrefix) ||
      !url.starts_with(home)) {
    return {};
  }
  return url;
}

// With token "new", "/widget/x?a=1&token=old&&b=2" keeps "a=1&b=2&" and ends as
// "/widget/x?a=1&b=2&token=new".
std::string widgetLink(std::string_view origin, std::string_view path, std::string_view token) {
  if (token.empty()) return {};
  std::string_view bare = path;
  std::string_view query;
  if (std::size_t q = path.find('?'); q != std::string_view::npos) {
    bare = path.substr(0, q);
    query = path.substr(q + 1);
  }
  std::string kept;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Drops empty pairs and any earlier token, with or without a value; a name such as "tokens"
    // stays.
    if (pair.empty() || pair == "token" || pair.starts_with("token=")) continue;
    kept += std::string(pair) + "&";
  }
  // `kept` is empty or ends in "&", so the token can follow directly. It is encoded before the
  // character check in widgetPageUrl sees it.
  return widgetPageUrl(
      origin, std::string(bare) + "?" + kept + "token=" + service::encodeQueryValue(token));
}

std::string maskedWidgetLink(std::string_view link) {
  constexpr std::string_view kName = "token=";
  // Only the query counts: what follows a "#" is the fragment.
  const std::string_view address = link.substr(0, link.find('#'));
  std::string out;
  // `from` is the first character not yet copied to `out`; `at` is the separator before the next
  // parameter.
  std::size_t from = 0;
  std::size_t at = address.find('?');
  while (at != std::string_view::npos && at + 1 < address.size()) {
    const std::size_t name = at + 1;  // a parameter starts after "?" or "&"
    const std::size_t end = std::min(address.find('&', name), address.size());
    // An empty token value has nothing to mask and is copied along with the text around it.
    if (address.substr(name, kName.size()) == kName && end > name + kName.size()) {
      const std::size_t value = name + kName.size();
      out.append(address.substr(from, value - from));
      out += common::maskToken(address.substr(value, end - value));
      from = end;
    }
    at = end < address.size() ? end : std::string_view::npos;
  }
  // Taken from the whole link, not from `address`, so the fragment comes back unchanged.
  out.append(link.substr(from));
  return out;
}

}  // namespace kavro::shell::app
