#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The application's pages: ids, titles, web paths, section groups, routes and service links.
namespace kavro::shell::app {

struct PageInfo {
  std::string_view id;
  std::string_view titleKey;
  std::string_view descriptionKey;
  std::string_view webPath;  // empty: no web dashboard page
  std::string_view icon;     // a line-icon name the renderer knows
};

// One page inside a section group, with the label it carries there.
struct GroupPage {
  std::string_view id;
  std::string_view labelKey;
};

struct SectionGroup {
  std::string_view id;
  std::string_view labelKey;
  std::span<const GroupPage> pages;
};

// The pages in table order: the one list of pages. Everything else (the page count, the golden
// views the tests write, the browser-preview mock's pages) is derived from it.
std::span<const PageInfo> pageTable();
// The page with this exact id, or nothing.
const PageInfo* findPage(std::string_view id);
// The five section groups in order.
std::span<const SectionGroup> sectionGroups();
// The sidebar entries in order.
std::span<const GroupPage> sidebarEntries();

// Another name a page is reached by (an old hash, a dashboard or widget path).
struct PageAlias {
  std::string_view text;
  std::string_view page;
};
std::span<const PageAlias> pageAliases();

// Where a page sits among the section groups: the first group that holds it.
struct SectionPosition {
  const SectionGroup* group = nullptr;  // null: the page is in no group
  std::size_t current = 1;              // counted from 1
  std::size_t total = 1;
};
SectionPosition sectionPosition(std::string_view pageId);

// Page id for any hash, path, dashboard path, widget path or absolute URL; aliases mapped;
// any other text stands for itself.
std::string resolvePage(std::string_view text);
// Empty text or "#" alone give "overview"; otherwise one leading "#" is dropped and the rest
// resolved.
std::string pageFromLocation(std::string_view text);
// The start page from the window's address: the fragment, else the path, else "#overview".
std::string pageFromAddress(std::string_view hash, std::string_view path);
// The web dashboard path of the page that `resolvePage` gives; empty when it has none.
std::string webPathForPage(std::string_view pageId);

// `path` resolved against the service origin (trailing "/" of the origin dropped, one "/"
// added). An origin that is not an absolute URL with a host gives `path` unchanged.
std::string serviceUrl(std::string_view baseUrl, std::string_view path);
// The path part of an absolute URL; nothing when the text is not an absolute URL.
std::optional<std::string> urlPath(std::string_view url);
// Whether a URL names a web page (http or https, any letter case), the only kind the shell lets
// the window open by itself.
bool isWebUrl(std::string_view url);

// The web dashboard modules listed by the hub, and the group a module path falls in.
struct ModuleLink {
  std::string_view path;
  std::string_view labelKey;
};
std::span<const ModuleLink> moduleLinks();

struct ModuleGroup {
  std::string_view id;
  std::string_view labelKey;
  std::string_view descriptionKey;
};
std::span<const ModuleGroup> moduleGroups();
// Index into moduleGroups() for a module's path part.
std::size_t moduleGroupOf(std::string_view path);

}  // namespace kavro::shell::app
