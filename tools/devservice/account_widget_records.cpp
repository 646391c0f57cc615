/*
 * Builds a fixed JSON record from literals, taking no input, so repeated calls return equal
 * documents with a social part and a challenges part.
 */
#include "tools/devservice/account_widget_records.hpp"

namespace kavro::devservice {

Json accountWidgetRecords() {
  // Entries do not share one shape: Discord has a url but no id or handle, and only the last entry
  // states enabled. Code that reads them has to treat these members as optional.
  Json accounts = Json::array({
      Json{{"id", "tiktok"}, {"name", "TikTok"}, {"handle", "@kavro.demo"}, {"icon", "music2"}},
      Json{{"id", "instagram"},
           {"name", "Instagram"},
           {"handle", "@kavro.studio"},
           {"icon", "instagram"}},
      Json{{"name", "Discord"}, {"url", "https://discord.example/kavro"}, {"icon", "link"}},
      Json{{"id", "x"}, {"name", "X / Twitter"}, {"handle", "@kavro"}, {"enabled", false}},
  });
  // maxVisible is 3 while four accounts are listed; leaving out the disabled one gives exactly
  // three.
  Json social = Json{{"accounts", std::move(accounts)},
                     {"displayLayout", "cards"},
                     {"displayStyle", "neon"},
                     {"showIcons", true},
                     {"maxVisible", 3},
                     {"rtl", false},
                     {"source", "web"}};
  // An empty team A gift list: the desktop keeps its own two.
  Json challenges = Json{
      {"gift", Json{{"title", "Falcons vs Wolves"},
                    {"teamAName", "Falcons"},
                    {"teamBName", "Wolves"},
                    {"durationSeconds", 90}}},
      {"coins", Json{{"rows", 8}}},
      {"subathon", Json{{"startDurationMinutes", 120}, {"likes", Json{{"enabled", false}}}}},
      {"teams",
       Json{{"teamAName", "Falcons"},
            {"teamBName", "Wolves"},
            {"teamAGifts", Json::array()},
            {"teamBGifts",
             Json::array(
                 {Json{{"name", "Galaxy"}, {"coins", 1000}, {"icon", "gem"}, {"points", 50}}})}}},
      {"source", "web"}};
  // Both locals are moved from here, so nothing may read them after this point.
  return Json{{"social", std::move(social)}, {"challenges", std::move(challenges)}};
}

}  // namespace kavro::devservice
