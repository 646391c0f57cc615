/*
 * Holds the fixed page, group, sidebar, alias and module tables, and turns loose text (ids,
 * aliases, hashes, paths, whole addresses) into page ids and web addresses. The location helpers
 * funnel into resolvePage, whose result findPage checks against the page table; webPathForPage
 * chains the two. The address functions share the small URL reader in the unnamed namespace, with
 * serviceUrl joining a path to a base address. The tables are constant and no call changes any
 * state, so calls need no order.
 */
#include "core/shell/app/pages.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/common/text.hpp"

namespace kavro::shell::app {
namespace {

// The first column is the id findPage looks up, so it must be unique: a second row with the same
// id would never be found. The fourth is the web path, empty for a page without one (core, assets,
// obs, sync). Web paths are not unique: account, settings and release share "/dashboard/settings",
// so a path cannot be turned back into a page through this table.
constexpr auto kPages = std::to_array<PageInfo>({
    {"overview", "sidebar.runtimeOverview", "hero.title", "/dashboard", "layout-dashboard"},
    {"account", "sidebar.accountConnection", "pageDesc.account", "/dashboard/settings",
     "user-round"},
    {"creator-setup", "creatorSetup.title", "pageDesc.creatorSetup", "/dashboard/onboarding",
     "clipboard-check"},
    {"web-dashboard", "sidebar.webDashboard", "pageDesc.webDashboard", "/dashboard", "globe"},
    {"core", "sidebar.desktopCore", "pageDesc.core", "", "cpu"},
    {"tiktok-readiness", "dashboard.tiktokConnection", "pageDesc.tiktokReadiness",
     "/dashboard/tiktok", "badge-check"},
    {"live-input", "sidebar.liveInput", "pageDesc.liveInput", "/dashboard/live-connect", "radio"},
    {"live-test", "dashboard.liveTest", "pageDesc.liveTest", "/dashboard/live-test",
     "flask-conical"},
    {"live-capture", "sidebar.cloudCapture", "pageDesc.liveCapture", "/dashboard/live-connect",
     "cloud"},
    {"overlays", "sidebar.overlays", "pageDesc.overlays", "/dashboard/overlays", "layers"},
    {"bot-replies", "sidebar.autoReplies", "pageDesc.botReplies", "/dashboard/auto-replies", "bot"},
    {"comments", "sidebar.comments", "pageDesc.comments", "/dashboard/comments", "message-square"},
    {"loyalty", "dashboard.loyalty", "pageDesc.loyalty", "/dashboard/loyalty", "heart-handshake"},
    {"top", "sidebar.topRankings", "pageDesc.rankings", "/dashboard/top", "crown"},
    {"rankings", "rankings.title", "pageDesc.rankings", "/dashboard/rankings", "trophy"},
    {"supporters", "sidebar.supporters", "pageDesc.supporters", "/dashboard/supporters", "users"},
    {"analytics", "dashboard.analytics", "pageDesc.analytics", "/dashboard/analytics",
     "bar-chart-3"},
    {"settings", "dashboard.settings", "pageDesc.settings", "/dashboard/settings", "settings"},
    {"alerts-gifts", "dashboard.giftAlerts", "pageDesc.alerts", "/dashboard/alerts/gifts", "gift"},
    {"alerts-likes", "dashboard.likeAlerts", "pageDesc.alerts", "/dashboard/alerts/likes",
     "thumbs-up"},
    {"alerts-followers", "dashboard.followerAlerts", "pageDesc.alerts",
     "/dashboard/alerts/followers", "user-plus"},
    {"goals", "sidebar.goals", "pageDesc.goals", "/dashboard/goals", "target"},
    {"social", "sidebar.social", "pageDesc.social", "/dashboard/social", "share-2"},
    {"challenges", "sidebar.challenges", "pageDesc.challenges", "/dashboard/challenges", "swords"},
    {"effects", "dashboard.effects", "pageDesc.effects", "/dashboard/effects", "sparkles"},
    {"tts", "sidebar.localTts", "pageDesc.tts", "/dashboard/tts", "volume-2"},
    {"assets", "sidebar.localAssets", "pageDesc.assets", "", "folder-open"},
    {"local-engine", "sidebar.localEngine", "pageDesc.localEngine", "/dashboard/actions", "zap"},
    {"obs", "sidebar.obs", "pageDesc.obs", "", "video"},
    {"sync", "sidebar.syncLogs", "pageDesc.sync", "", "refresh-cw"},
    {"release", "sidebar.release", "pageDesc.release", "/dashboard/settings", "download"},
});

// Row order in these group tables is what sectionPosition counts, so moving a row changes the
// position it reports. Labels are separate from those in kPages and may differ: local-engine is
// "sidebar.actions" in its group but "sidebar.localEngine" in the page table.
constexpr auto kMainGroup = std::to_array<GroupPage>({
    {"overview", "sidebar.runtimeOverview"},
    {"account", "sidebar.accountConnection"},
    {"tiktok-readiness", "dashboard.tiktokConnection"},
    {"live-input", "sidebar.liveInput"},
    {"live-test", "dashboard.liveTest"},
    {"creator-setup", "creatorSetup.title"},
    {"web-dashboard", "sidebar.webDashboard"},
});
constexpr auto kStudioGroup = std::to_array<GroupPage>({
    {"overlays", "sidebar.overlays"},
    {"top", "sidebar.topRankings"},
    {"rankings", "rankings.title"},
    {"goals", "sidebar.goals"},
    {"local-engine", "sidebar.actions"},
    {"tts", "sidebar.localTts"},
    {"comments", "sidebar.comments"},
    {"bot-replies", "sidebar.autoReplies"},
});
constexpr auto kSupportersGroup = std::to_array<GroupPage>({
    {"supporters", "sidebar.supporters"},
    {"alerts-gifts", "dashboard.giftAlerts"},
    {"alerts-likes", "dashboard.likeAlerts"},
    {"alerts-followers", "dashboard.followerAlerts"},
    {"loyalty", "dashboard.loyalty"},
});
constexpr auto kAccountGroup = std::to_array<GroupPage>({
    {"social", "sidebar.social"},
    {"challenges", "sidebar.challenges"},
    {"effects", "dashboard.effects"},
    {"analytics", "dashboard.analytics"},
    {"settings", "dashboard.settings"},
});
constexpr auto kRuntimeGroup = std::to_array<GroupPage>({
    {"core", "sidebar.desktopCore"},
    {"live-capture", "sidebar.cloudCapture"},
    {"assets", "sidebar.localAssets"},
    {"obs", "sidebar.obs"},
    {"sync", "sidebar.syncLogs"},
    {"release", "sidebar.release"},
});

// Each id in kPages sits in exactly one of these groups. A page added there but not here gets an
// empty section position.
const auto kGroups = std::to_array<SectionGroup>({
    {"main", "sidebar.main", kMainGroup},
    {"studio", "sidebar.studio", kStudioGroup},
    {"supporters", "sidebar.supporters", kSupportersGroup},
    {"account", "sidebar.account", kAccountGroup},
    {"desktopRuntime", "sidebar.desktopRuntime", kRuntimeGroup},
});

// A selection kept apart from the groups: a page added to a group does not show up here by itself,
// and a changed label key has to be changed in both places.
constexpr auto kSidebar = std::to_array<GroupPage>({
    {"overview", "sidebar.runtimeOverview"},
    {"live-capture", "sidebar.cloudCapture"},
    {"overlays", "sidebar.overlays"},
    {"rankings", "rankings.title"},
    {"goals", "sidebar.goals"},
    {"local-engine", "sidebar.actions"},
    {"tts", "sidebar.localTts"},
    {"comments", "sidebar.comments"},
    {"obs", "sidebar.obs"},
    {"sync", "sidebar.syncLogs"},
    {"settings", "dashboard.settings"},
});

// Compared exactly, case included, with what resolvePage has left after stripping prefixes, the
// query and one trailing slash. So the texts carry no leading slash, while inner ones stay
// ("alerts/gifts"). The target is returned without a second lookup, so it must be a real page id
// and not another alias. The empty text is what "/dashboard" is reduced to.
constexpr auto kAliases = std::to_array<PageAlias>({
    {"", "overview"},
    {"dashboard", "overview"},
    {"index", "overview"},
    {"actions", "local-engine"},
    {"country-welcome", "local-engine"},
    {"country-welcome-alert", "local-engine"},
    {"actions-slider", "effects"},
    {"actions-slider-copy3", "effects"},
    {"firework", "effects"},
    {"heart-fountain", "effects"},
    {"tiktok", "tiktok-readiness"},
    {"live-connect", "live-input"},
    {"onboarding", "creator-setup"},
    {"auto-replies", "bot-replies"},
    {"alerts", "alerts-gifts"},
    {"alerts/gifts", "alerts-gifts"},
    {"gifts", "alerts-gifts"},
    {"gift-alerts", "alerts-gifts"},
    {"alert", "alerts-gifts"},
    {"highest-gift", "alerts-gifts"},
    {"alerts/likes", "alerts-likes"},
    {"likes", "alerts-likes"},
    {"like-alerts", "alerts-likes"},
    {"likes-overlay", "alerts-likes"},
    {"alerts/followers", "alerts-followers"},
    {"followers", "alerts-followers"},
    {"follower-alerts", "alerts-followers"},
    {"follows-overlay", "alerts-followers"},
    {"loyalty-bot", "loyalty"},
    {"challenge", "challenges"},
    {"gift-challenge", "challenges"},
    {"supporters-challenge", "challenges"},
    {"leaderboard", "rankings"},
    {"team-scores", "rankings"},
    {"top-rankers", "top"},
    {"dragon-top", "top"},
    {"dragon-top-v2", "top"},
    {"goal", "goals"},
    {"follow-goal", "goals"},
    {"gift-goal", "goals"},
    {"like-goal", "goals"},
    {"heart-me-goal", "goals"},
    {"subathon", "goals"},
});

// No group is stored with a link; moduleGroupOf derives it from the path, so a new link may need a
// prefix there too.
constexpr auto kModules = std::to_array<ModuleLink>({
    {"/dashboard", "dashboard.overview"},
    {"/dashboard/tiktok", "dashboard.tiktokConnection"},
    {"/dashboard/live-connect", "dashboard.liveConnect"},
    {"/dashboard/live-test", "dashboard.liveTest"},
    {"/dashboard/onboarding", "dashboard.onboarding"},
    {"/dashboard/actions", "sidebar.actions"},
    {"/dashboard/tts", "dashboard.textToSpeech"},
    {"/dashboard/overlays", "dashboard.widgetsOverlays"},
    {"/dashboard/top", "sidebar.topRankings"},
    {"/dashboard/rankings", "dashboard.rankings"},
    {"/dashboard/goals", "sidebar.goals"},
    {"/dashboard/social", "sidebar.social"},
    {"/dashboard/comments", "sidebar.comments"},
    {"/dashboard/auto-replies", "sidebar.autoReplies"},
    {"/dashboard/supporters", "sidebar.supporters"},
    {"/dashboard/alerts/gifts", "dashboard.giftAlerts"},
    {"/dashboard/alerts/likes", "dashboard.likeAlerts"},
    {"/dashboard/alerts/followers", "dashboard.followerAlerts"},
    {"/dashboard/loyalty", "dashboard.loyalty"},
    {"/dashboard/challenges", "sidebar.challenges"},
    {"/dashboard/effects", "dashboard.effects"},
    {"/dashboard/analytics", "dashboard.analytics"},
    {"/dashboard/settings", "dashboard.settings"},
});

// The order is tied to moduleGroupOf, which answers with a position in this table (0 to 3).
// Reordering the rows means changing its return values as well.
constexpr auto kModuleGroups = std::to_array<ModuleGroup>({
    {"setup", "dashboard.groupSetup", "dashboard.groupSetupDesc"},
    {"studio", "dashboard.groupStudio", "dashboard.groupStudioDesc"},
    {"supporters", "dashboard.groupSupporters", "dashboard.groupSupportersDesc"},
    {"business", "dashboard.groupBusiness", "dashboard.groupBusinessDesc"},
});

// substr clamps the length, so a text shorter than the prefix just compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Folds A to Z only, independent of the locale; bytes of non-ASCII characters pass through
// unchanged.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// ---- A small URL reader, enough for resolving service paths the way a browser does. ----

struct Url {
  std::string scheme;     // lower case, without ":"
  std::string authority;  // host[:port], host in lower case, default port dropped
  std::string path;       // begins with "/"
  std::string query;      // with "?" or empty
  std::string fragment;   // with "#" or empty
};

bool isSchemeChar(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme of an absolute reference ("https" of "https://…"), or nothing.
std::optional<std::string> schemeOf(std::string_view text) {
  // Every character before the first colon must fit a scheme, so "a/b:c" has none because of its
  // slash. A bare "localhost:3000" does read as scheme "localhost", since nothing before the colon
  // rules it out.
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!isSchemeChar(text[i], i == 0)) return std::nullopt;
  }
  return asciiLower(text.substr(0, colon));
}

// Strips spaces and control characters (bytes up to 0x20) from both ends. The unsigned cast
// matters: where char is signed, bytes of 0x80 and above would be negative and UTF-8 text would be
// trimmed too.
std::string_view trimControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

std::string normalizeAuthority(std::string_view scheme, std::string_view authority) {
  std::string out = asciiLower(authority);
  std::size_t at = out.rfind('@');
  std::size_t hostStart = at == std::string::npos ? 0 : at + 1;
  std::size_t colon = out.rfind(':');
  // The last colon starts a port only when it lies after any "user:password@" part and no "]"
  // follows it. In "[::1]" it belongs to the IPv6 address and stays, while "[::1]:443" under https
  // becomes "[::1]".
  if (colon != std::string::npos && colon > hostStart &&
      out.find(']', colon) == std::string::npos) {
    std::string_view port = std::string_view(out).substr(colon + 1);
    // An empty port ("host:") is dropped like the scheme's default one, so equal addresses get
    // equal text. Port 443 under http is kept.
    bool dropPort = port.empty() || ((scheme == "http" || scheme == "ws") && port == "80") ||
                    ((scheme == "https" || scheme == "wss") && port == "443");
    if (dropPort) out.erase(colon);
  }
  return out;
}

void splitTail(std::string_view rest, Url& url) {
  // The fragment is cut off first because a "?" after "#" belongs to it: "/a#b?c" gives path "/a",
  // fragment "#b?c" and no query. The path is always overwritten, even with nothing, whereas a
  // missing query or fragment leaves the old value in `url`; callers pass a fresh Url or clear
  // those fields first.
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash));
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question));
    rest = rest.substr(0, question);
  }
  url.path = std::string(rest);
}

// An absolute hierarchical URL with a host ("scheme://host/…"), or nothing.
std::optional<Url> parseAbsolute(std::string_view text) {
  text = trimControls(text);
  auto scheme = schemeOf(text);
  if (!scheme) return std::nullopt;
  std::string_view rest = text.substr(scheme->size() + 1);
  std::string normalized(rest);
  std::replace(normalized.begin(), normalized.end(), '\\', '/');
  // From here `rest` views the local copy, so whatever outlives this function has to be copied
  // into the Url's own strings.
  rest = normalized;
  if (!startsWith(rest, "//")) return std::nullopt;
  rest.remove_prefix(2);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (authority.empty()) return std::nullopt;
  Url url;
  url.scheme = *scheme;
  url.authority = normalizeAuthority(url.scheme, authority);
  splitTail(end == std::string_view::npos ? std::string_view() : rest.substr(end), url);
  if (url.path.empty()) url.path = "/";
  return url;
}

std::string toText(const Url& url) {
  return url.scheme + "://" + url.authority + url.path + url.query + url.fragment;
}

}  // namespace

std::span<const PageInfo> pageTable() {
  return kPages;
}

// The pointer refers to the constant table and stays valid for the whole run. Aliases are not
// known here: "tiktok" gives null until resolvePage has turned it into "tiktok-readiness".
const PageInfo* findPage(std::string_view id) {
  for (const PageInfo& page : kPages) {
    if (page.id == id) return &page;
  }
  return nullptr;
}

std::span<const SectionGroup> sectionGroups() {
  return kGroups;
}

std::span<const GroupPage> sidebarEntries() {
  return kSidebar;
}

std::span<const PageAlias> pageAliases() {
  return kAliases;
}

SectionPosition sectionPosition(std::string_view pageId) {
  for (const SectionGroup& group : kGroups) {
    for (std::size_t i = 0; i < group.pages.size(); ++i) {
      // Positions count from 1: "tts" gives the studio group, 6 of 8. An id in no group gets the
      // default value below.
      if (group.pages[i].id == pageId) return {&group, i + 1, group.pages.size()};
    }
  }
  return {};
}

std::string resolvePage(std::string_view text) {
  if (text.empty()) text = "overview";
  std::string_view rest = text;
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (startsWithNoCase(rest, scheme)) {
      rest.remove_prefix(scheme.size());
      std::size_t slash = rest.find('/');
      // An address with no slash after its host leaves nothing, which the empty alias maps to the
      // overview.
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
      break;
    }
  }
  if (startsWith(rest, "#")) rest.remove_prefix(1);
  if (startsWith(rest, "/")) rest.remove_prefix(1);
  if (startsWith(rest, "dashboard")) {
    rest.remove_prefix(9);
    if (startsWith(rest, "/")) rest.remove_prefix(1);
  }
  if (startsWith(rest, "widget")) {
    rest.remove_prefix(6);
    if (startsWith(rest, "/")) rest.remove_prefix(1);
  }
  // The query goes before the trailing slash is looked at; in "goals/?x=1" the slash is not last
  // until then.
  rest = rest.substr(0, rest.find('?'));
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  for (const PageAlias& alias : kAliases) {
    if (alias.text == rest) return std::string(alias.page);
  }
  return std::string(rest);
}

std::string pageFromLocation(std::string_view text) {
  if (text.empty()) return "overview";
  if (startsWith(text, "#")) text.remove_prefix(1);
  if (text.empty()) return "overview";
  return resolvePage(text);
}

std::string pageFromAddress(std::string_view hash, std::string_view path) {
  // A hash wins over the path whenever it is not empty: "#goals" with "/dashboard/tts" gives
  // "goals". A lone "#" also counts as a hash and gives the overview without consulting the path.
  if (!hash.empty()) return pageFromLocation(hash);
  if (!path.empty()) return pageFromLocation(path);
  return pageFromLocation("#overview");
}

// Takes aliases and addresses as well as ids. An empty result has two meanings: the page is
// unknown, or it has no web path, as with "obs".
std::string webPathForPage(std::string_view pageId) {
  const PageInfo* page = findPage(resolvePage(pageId));
  return page ? std::string(page->webPath) : std::string();
}

std::string serviceUrl(std::string_view baseUrl, std::string_view path) {
  std::string_view trimmed = trimControls(baseUrl);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  auto base = parseAbsolute(std::string(trimmed) + "/");
  if (!base) return std::string(path);

  std::string reference(trimControls(path));
  // Inside web addresses a backslash counts as a slash, as browsers read them.
  std::replace(reference.begin(), reference.end(), '\\', '/');
  // An absolute reference replaces the base entirely, host included. It is tried before the bare
  // scheme check, which would otherwise hand back every absolute address unnormalised.
  if (auto absolute = parseAbsolute(reference)) return toText(*absolute);
  if (schemeOf(reference)) return std::string(path);  // another scheme: left as written

  Url url = *base;
  url.query.clear();
  url.fragment.clear();
  if (startsWith(reference, "//")) {
    // "//other/x" names a host but no scheme and borrows the base's. If no host follows the
    // slashes, the path is returned as given.
    if (auto other = parseAbsolute(url.scheme + ":" + reference)) return toText(*other);
    return std::string(path);
  }
  if (reference.empty()) return toText(url);
  if (reference.front() == '#') {
    url.fragment = reference;
    return toText(url);
  }
  if (reference.front() == '?') {
    splitTail(reference, url);
    // splitTail has just emptied the path, because the reference starts with "?"; a reference with
    // only a query keeps the base's path.
    url.path = base->path;
    return toText(url);
  }
  // Used only to hold the split pieces; its path may still be relative and lack the leading slash.
  Url tail;
  splitTail(reference, tail);
  std::string merged;
  // front() is valid here: the reference is neither empty nor starts with "#" or "?", so its path
  // has at least one character.
  if (tail.path.front() == '/') {
    merged = tail.path;
  } else {
    // Keeps the base path up to its last slash. Base path "/app/" and "../x" merge to "/app/../x"
    // before the dot segments are removed. The query is held apart, so dots inside it are left
    // alone.
    merged = base->path.substr(0, base->path.rfind('/') + 1) + tail.path;
  }
  url.path = common::removeDotSegments(merged);
  url.query = tail.query;
  url.fragment = tail.fragment;
  return toText(url);
}

std::optional<std::string> urlPath(std::string_view url) {
  auto parsed = parseAbsolute(url);
  if (!parsed) return std::nullopt;
  return parsed->path;
}

// Judges by the scheme alone and does not look for a host: "https:x" passes here although urlPath
// finds no path in it.
bool isWebUrl(std::string_view url) {
  auto scheme = schemeOf(trimControls(url));
  return scheme && (*scheme == "http" || *scheme == "https");
}

std::span<const ModuleLink> moduleLinks() {
  return kModules;
}

std::span<const ModuleGroup> moduleGroups() {
  return kModuleGroups;
}

std::size_t moduleGroupOf(std::string_view path) {
  auto anyPrefix = [&](std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return startsWith(path, prefix); });
  };
  // The bare "/dashboard" is compared whole, since as a prefix it would claim all the other links
  // as well. The rest are plain prefixes: "/dashboard/live-" covers both live-connect and
  // live-test, and "/dashboard/alerts" its three pages.
  if (path == "/dashboard" ||
      anyPrefix({"/dashboard/tiktok", "/dashboard/live-", "/dashboard/onboarding"})) {
    return 0;
  }
  if (anyPrefix({"/dashboard/actions", "/dashboard/tts", "/dashboard/overlays", "/dashboard/top",
                 "/dashboard/rankings", "/dashboard/goals", "/dashboard/social"})) {
    return 1;
  }
  if (anyPrefix({"/dashboard/comments", "/dashboard/auto-replies", "/dashboard/supporters",
                 "/dashboard/alerts", "/dashboard/loyalty", "/dashboard/challenges",
                 "/dashboard/effects"})) {
    return 2;
  }
  // Whatever matched nothing lands in the last group. Among the links above these are analytics
  // and settings, and an unknown path ends here too.
  return 3;
}

}  // namespace kavro::shell::app
