/*
 * Checks the page tables and the text functions around them by direct calls, with no application
 * or service running. A fragment, path, full address or alias is first reduced to a page id; that
 * id then leads to a section group, a position in it and a web path. Other cases cover joining a
 * service origin with a path, sorting dashboard paths into module groups, and small text rules.
 * The cases share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/shell/app/pages.hpp"
#include "core/shell/frame/frame.hpp"

namespace kavro::shell::app {
namespace {

// The rows show the reductions working together: "/widget/like-goal?target=10000" loses its query
// and prefix, and the alias left over leads to "goals". Slashes inside a page name become hyphens,
// scheme and host match in either case, and a text nobody knows comes back unchanged instead of
// turning into the overview.
TEST(Pages, ResolvePageTable) {
  struct Case {
    std::string_view input;
    std::string_view page;
  };
  const Case cases[] = {
      {"", "overview"},
      {"#obs", "obs"},
      {"/dashboard/live-connect", "live-input"},
      {"/dashboard", "overview"},
      {"/dashboard/", "overview"},
      {"/widget/like-goal?target=10000", "goals"},
      {"https://kavro.app/dashboard/live-connect", "live-input"},
      {"HTTPS://Kavro.App/dashboard/tiktok?x=1", "tiktok-readiness"},
      {"http://kavro.app", "overview"},
      {"dashboard", "overview"},
      {"index", "overview"},
      {"alerts/likes/", "alerts-likes"},
      {"leaderboard", "rankings"},
      {"top-rankers", "top"},
      {"heart-fountain", "effects"},
      {"country-welcome-alert", "local-engine"},
      {"subathon", "goals"},
      {"settings", "settings"},
      {"no-such-page", "no-such-page"},
      {"Leaderboard", "Leaderboard"},  // aliases are exact texts
  };
  for (const Case& c : cases) EXPECT_EQ(resolvePage(c.input), c.page) << c.input;
}

TEST(Pages, PageFromLocationAndAddress) {
  EXPECT_EQ(pageFromLocation(""), "overview");
  EXPECT_EQ(pageFromLocation("#"), "overview");
  EXPECT_EQ(pageFromLocation("#dashboard"), "overview");
  EXPECT_EQ(pageFromLocation("#/dashboard/alerts/likes/"), "alerts-likes");
  EXPECT_EQ(pageFromLocation("#leaderboard"), "rankings");
  // Fragment first, then the path, then the overview.
  EXPECT_EQ(pageFromAddress("", "/"), "overview");
  EXPECT_EQ(pageFromAddress("", ""), "overview");
  EXPECT_EQ(pageFromAddress("", "/dashboard/goals"), "goals");
  EXPECT_EQ(pageFromAddress("#obs", "/dashboard/goals"), "obs");
}

TEST(Pages, TablesAreComplete) {
  std::set<std::string_view> ids;
  for (const PageInfo& page : pageTable()) ids.insert(page.id);
  // A set drops duplicates, so equal sizes mean that no id is used twice in the table.
  EXPECT_EQ(ids.size(), pageTable().size());
  // The five groups hold every page exactly once.
  std::multiset<std::string_view> grouped;
  for (const SectionGroup& group : sectionGroups()) {
    for (const GroupPage& page : group.pages) grouped.insert(page.id);
  }
  // Equal sets show that no page is left out and no unknown one is listed, but they hide repeats.
  // The size of the multiset, checked next, catches a page listed in two groups.
  EXPECT_EQ(std::set<std::string_view>(grouped.begin(), grouped.end()), ids);
  EXPECT_EQ(grouped.size(), pageTable().size());
  ASSERT_EQ(sidebarEntries().size(), 11u);
  for (const GroupPage& entry : sidebarEntries()) EXPECT_TRUE(findPage(entry.id)) << entry.id;
  EXPECT_EQ(moduleLinks().size(), 23u);
}

TEST(Pages, SectionPositions) {
  i18n::Translator en(i18n::Locale::kEn);
  EXPECT_EQ(sectionProgressText(en, "top"), "2 of 8 pages in this section");
  EXPECT_EQ(sectionProgressText(en, "release"), "6 of 6 pages in this section");
  EXPECT_EQ(sectionProgressText(en, "overview"), "1 of 7 pages in this section");
  // A page outside the groups has a null group and is counted as a section of its own.
  EXPECT_EQ(sectionProgressText(en, "unknown-page"), "1 of 1 pages in this section");
  EXPECT_EQ(sectionPosition("unknown-page").group, nullptr);
  EXPECT_EQ(sectionPosition("loyalty").group->id, "supporters");
}

TEST(Pages, WebPathForPage) {
  EXPECT_EQ(webPathForPage("obs"), "");
  // Aliases are resolved before the web path is looked up. An empty path means that there is no
  // web page, for a known page such as "obs" as well as for an unknown one.
  EXPECT_EQ(webPathForPage("leaderboard"), "/dashboard/rankings");
  EXPECT_EQ(webPathForPage("release"), "/dashboard/settings");
  EXPECT_EQ(webPathForPage("nothing-here"), "");
}

TEST(Pages, ServiceUrlTable) {
  struct Case {
    std::string_view base;
    std::string_view path;
    std::string_view url;
  };
  // The base path counts as a directory, so "../up" below "/base" climbs to "/up". Scheme and host
  // come out in lower case and the default port 443 is dropped.
  const Case cases[] = {
      {"https://kavro.app", "/dashboard", "https://kavro.app/dashboard"},
      {"https://kavro.app///", "/dashboard/tiktok", "https://kavro.app/dashboard/tiktok"},
      // A path beginning with "/" replaces the origin's path; a relative one goes below it.
      {"https://kavro.app/base", "/dashboard", "https://kavro.app/dashboard"},
      {"https://kavro.app/base/", "widget/goal?token=ab",
       "https://kavro.app/base/widget/goal?token=ab"},
      {"https://kavro.app/base", "../up", "https://kavro.app/up"},
      {"https://kavro.app", "https://other.example/x", "https://other.example/x"},
      {"HTTPS://Kavro.App:443", "/d", "https://kavro.app/d"},
      {"http://127.0.0.1:47900", "/dashboard?x=1#y", "http://127.0.0.1:47900/dashboard?x=1#y"},
      // An origin that is not a URL leaves the path alone.
      {"kavro.app", "/dashboard", "/dashboard"},
      {"", "/dashboard", "/dashboard"},
      {"https://", "/dashboard", "/dashboard"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(serviceUrl(c.base, c.path), c.url) << c.base << " + " << c.path;
}

TEST(Pages, ModuleGroups) {
  EXPECT_EQ(moduleGroupOf("/dashboard"), 0u);
  EXPECT_EQ(moduleGroupOf("/dashboard/live-test"), 0u);
  EXPECT_EQ(moduleGroupOf("/dashboard/social"), 1u);
  EXPECT_EQ(moduleGroupOf("/dashboard/alerts/likes"), 2u);
  EXPECT_EQ(moduleGroupOf("/dashboard/analytics"), 3u);
  // Sharing the first letters is not enough: the prefix has to end at a path segment.
  EXPECT_EQ(moduleGroupOf("/dashboardx"), 3u);
}

TEST(Pages, WebUrlsOnly) {
  EXPECT_TRUE(isWebUrl("https://kavro.app"));
  EXPECT_TRUE(isWebUrl("  HTTP://x"));
  EXPECT_FALSE(isWebUrl("javascript:alert(1)"));
  EXPECT_FALSE(isWebUrl("file:///etc/passwd"));
  EXPECT_FALSE(isWebUrl("/dashboard"));
}

TEST(Pages, AvatarInitials) {
  // The first two characters of the whole name, not the first letter of each word, which would
  // give "KC". They are characters and not bytes, and Arabic letters stay as they are because they
  // have no case.
  EXPECT_EQ(avatarInitials("kavro Creator"), "KA");
  EXPECT_EQ(avatarInitials("é"), "É");
  EXPECT_EQ(avatarInitials("سارة"), "سا");
  EXPECT_EQ(avatarInitials(""), "");
}

}  // namespace
}  // namespace kavro::shell::app
