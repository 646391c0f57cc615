/*
 * Renders the HTML pages behind /widget/ links from a query and a JSON snapshot of the live.
 * serveWidgetPage checks the path, then the token, picks a body builder by widget name and hands
 * the result to page(), which wraps it in the shared document. Builders return ready-made markup,
 * so each escapes the query and snapshot text it inserts, while page() escapes only the kind and
 * title. Nothing is remembered between requests: a page moves forward because the browser reloads
 * it and it is built again from the snapshot passed in.
 */
#include "tools/devservice/widget_pages.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/value.hpp"

namespace kavro::devservice {
namespace {

constexpr std::string_view kPrefix = "/widget/";
// Seconds between reloads: the widget follows the simulated live at this pace.
constexpr int kRefreshSeconds = 3;

// Works one character at a time, so the ampersands it writes are not escaped again. Both quote
// characters are covered because results also land inside attribute values. Bytes of multi-byte
// UTF-8 characters match no case and pass through unchanged.
std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// A key that is present but empty counts as missing, so "kind=" gives the fallback too.
std::string param(const std::map<std::string, std::string>& query, const std::string& key,
                  std::string fallback = {}) {
  auto it = query.find(key);
  return it == query.end() || it->second.empty() ? std::move(fallback) : it->second;
}

// The result is finite as long as the fallback is. Callers rely on this: std::clamp lets NaN
// through, and converting NaN to an integer is undefined.
double number(const std::map<std::string, std::string>& query, const std::string& key,
              double fallback) {
  auto it = query.find(key);
  if (it == query.end()) return fallback;
  double value = common::parseNumericText(it->second);
  return std::isfinite(value) ? value : fallback;
}

std::string count(const Json& snapshot, std::string_view key) {
  return common::numberToText(common::numberField(snapshot, key, 0));
}

// The body goes in as raw markup, so callers must escape any outside text in it first. The kind
// and title are escaped here and must be passed unescaped, or they would show doubled entities.
HttpResponse page(int status, std::string_view kind, std::string_view title, std::string body,
                  bool refresh) {
  std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\">"
      "<meta name=\"kavro-widget\" content=\"" +
      escape(kind) + "\">" +
      (refresh ? "<meta http-equiv=\"refresh\" content=\"" + std::to_string(kRefreshSeconds) + "\">"
               : std::string()) +
      "<title>" + escape(title) +
      "</title><style>"
      ":root{color-scheme:dark}body{margin:0;font:16px system-ui,sans-serif;color:#fff;"
      "background:transparent}"
      ".widget{margin:12px;padding:14px 16px;border-radius:16px;"
      "background:linear-gradient(135deg,#3b1d5e,#13233f);box-shadow:0 6px 24px #0006}"
      ".widget h1{margin:0 0 8px;font-size:15px;letter-spacing:.04em;text-transform:uppercase;"
      "opacity:.8}.big{font-size:28px;font-weight:700}.bar{height:12px;border-radius:6px;"
      "background:#fff3;overflow:hidden;margin:8px 0}.bar i{display:block;height:100%;"
      "background:linear-gradient(90deg,#ff7a59,#ff3d8b)}ol,ul{margin:0;padding-inline-start:22px}"
      "li{margin:3px 0}.muted{opacity:.7;font-size:13px}.burst{font-size:34px;letter-spacing:6px}"
      "</style></head><body><section class=\"widget\" data-kind=\"" +
      escape(kind) + "\"><h1>" + escape(title) + "</h1>" + body + "</section></body></html>";
  HttpResponse response;
  response.status = status;
  response.contentType = "text/html; charset=utf-8";
  response.body = std::move(html);
  return response;
}

// Returns a reference into the snapshot, or to a static empty array when the field is missing or
// not an array. Callers can loop without a check, but the snapshot must outlive the reference.
const Json& list(const Json& snapshot, std::string_view key) {
  static const Json kEmpty = Json::array();
  const Json* value = common::field(snapshot, key);
  return value && value->is_array() ? *value : kEmpty;
}

// Shows the first entry of recentActivity whose kind matches, in snapshot order.
std::string alertBody(const std::map<std::string, std::string>& query, const Json& snapshot) {
  std::string kind = param(query, "kind", "gift");
  std::string line;
  for (const Json& item : list(snapshot, "recentActivity")) {
    if (common::textField(item, "kind") == kind) {
      line = common::textField(item, "username") + " " + common::textField(item, "message");
      break;
    }
  }
  // A match always leaves at least the joining space in the line, so empty here means that no
  // entry matched.
  if (line.empty()) line = "Waiting for the next " + kind + "…";
  return "<p class=\"big\">" + escape(line) + "</p><p class=\"muted\">kind: " + escape(kind) +
         "</p>";
}

// The name's beginning picks the figure: "like-goal" counts totalLikes, and a name starting with
// neither "follow" nor "like" counts totalGifts.
std::string goalBody(std::string_view name, const std::map<std::string, std::string>& query,
                     const Json& snapshot) {
  std::string metric = name.starts_with("follow") ? "newFollowers"
                       : name.starts_with("like") ? "totalLikes"
                                                  : "totalGifts";
  double current = common::numberField(snapshot, metric, 0);
  // The floor of 1 keeps the division below away from zero and negative targets.
  double target = std::max(1.0, number(query, "target", 1000));
  // Only the bar and percentage are clamped; the text keeps the real figure. 256 of 1000 gives
  // 26%, while 1500 of 1000 reads "1500 / 1000" with a full bar.
  int percent = static_cast<int>(std::lround(std::clamp(current / target, 0.0, 1.0) * 100));
  return "<p class=\"big\">" + common::numberToText(current) + " / " +
         common::numberToText(target) +
         "</p><div class=\"bar\"><i style=\"width:" + std::to_string(percent) +
         "%\"></i></div><p class=\"muted\">" + std::to_string(percent) + "%</p>";
}

std::string leaderboardBody(const std::map<std::string, std::string>& query, const Json& snapshot) {
  // Clamping comes before the cast because converting a negative or oversized double to size_t is
  // undefined. Fractions are cut off, so size=2.7 lists two rows.
  auto size = static_cast<std::size_t>(std::clamp(number(query, "size", 10), 1.0, 50.0));
  // The metric is only a label in the text; the rows show points whatever it says.
  std::string metric = param(query, "metric", "gifts");
  std::string rows;
  std::size_t n = 0;
  for (const Json& row : list(snapshot, "topSupporters")) {
    if (n++ >= size) break;
    rows += "<li>" + escape(common::textField(row, "name")) + " — " +
            common::numberToText(common::numberField(row, "points", 0)) + "</li>";
  }
  if (rows.empty()) return "<p class=\"muted\">No supporters yet (" + escape(metric) + ").</p>";
  return "<ol>" + rows + "</ol><p class=\"muted\">metric: " + escape(metric) + "</p>";
}

std::string commentsBody(const Json& snapshot) {
  std::string rows;
  for (const Json& row : list(snapshot, "recentComments")) {
    rows += "<li><b>" + escape(common::textField(row, "username")) + "</b> " +
            escape(common::textField(row, "comment")) + "</li>";
  }
  return rows.empty() ? "<p class=\"muted\">No comments yet.</p>" : "<ul>" + rows + "</ul>";
}

std::string effectBody(std::string_view name, const std::map<std::string, std::string>& query) {
  std::string type = param(query, "type", std::string(name));
  double intensity = std::clamp(number(query, "intensity", 75), 0.0, 100.0);
  // Yields one to nine sparks: intensity 0 gives 1, the default 75 gives 1 + 6 = 7, and 100 gives
  // 9.
  auto sparks = static_cast<std::size_t>(1 + intensity / 12.5);
  std::string burst;
  for (std::size_t i = 0; i < sparks; ++i) burst += "✦";
  return "<p class=\"burst\">" + burst + "</p><p class=\"muted\">type: " + escape(type) +
         " · intensity " + common::numberToText(intensity) + "%</p>";
}

std::string figuresBody(const Json& snapshot) {
  return "<p class=\"big\">" + count(snapshot, "viewers") + " viewers</p><p class=\"muted\">" +
         count(snapshot, "totalLikes") + " likes · " + count(snapshot, "totalGifts") +
         " gift coins · " + count(snapshot, "newFollowers") + " new followers</p>";
}

}  // namespace

// Returns nothing when the path is not /widget/ plus a single non-empty segment, leaving the
// answer to the caller. Past that point there is always a page, even for an unknown name.
std::optional<HttpResponse> serveWidgetPage(std::string_view path,
                                            const std::map<std::string, std::string>& query,
                                            const std::string& widgetToken, const Json& snapshot) {
  if (!path.starts_with(kPrefix)) return std::nullopt;
  std::string name(path.substr(kPrefix.size()));
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  auto token = query.find("token");
  // A missing token is refused like a wrong one, and before the name is looked at, so the refusal
  // is the same for every widget. That page does not reload, since the same link would fail again.
  if (token == query.end() || token->second != widgetToken) {
    return page(404, "unknown-token", "Unknown token",
                "<p>This widget link carries an unknown widget token. Copy the link again from "
                "the desktop app or the web dashboard.</p>",
                false);
  }

  std::string body;
  std::string title = name;
  if (name == "alert") {
    title = param(query, "kind", "gift") + " alert";
    // The order of these tests matters where names overlap: "goal-overlay" is caught by the goal
    // test and never reaches the "-overlay" one.
    body = alertBody(query, snapshot);
  } else if (name.find("goal") != std::string::npos) {
    body = goalBody(name, query, snapshot);
  } else if (name.starts_with("leaderboard") || name == "highest-gift" || name == "loyalty-bot" ||
             name == "store") {
    body = leaderboardBody(query, snapshot);
  } else if (name == "comments" || name == "social" || name == "tts") {
    body = commentsBody(snapshot);
  } else if (name == "effects" || name == "actions" || name == "actions-slider" ||
             name == "heart-fountain" || name == "firework" || name.ends_with("-overlay")) {
    body = effectBody(name, query);
  } else {
    // Names that match nothing above get the general figures with status 200, not an error.
    body = figuresBody(snapshot);
  }
  return page(200, name, title, std::move(body), true);
}

}  // namespace kavro::devservice
