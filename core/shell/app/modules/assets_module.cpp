/*
 * Connects the local asset library to the application as one page. buildView reads the library,
 * its form and the current rules afresh into JSON, and handleIntent turns the page's intents into
 * form edits, library calls or a change to the rule draft. The library reports back through the
 * private host methods, which pass status, overlays and refreshes on to the application until
 * stop() mutes them. The rules controller also holds a lookup into the library, so that link has
 * to be removed before the library is destroyed.
 */
#include "core/shell/app/modules/assets_module.hpp"

#include <string>

#include "core/common/value.hpp"
#include "core/shell/app/application.hpp"
#include "core/shell/app/view_models.hpp"
#include "core/i18n/formats.hpp"

namespace kavro::shell::app {
namespace {

// How many entries of each type the short "Use in draft" lists show.
constexpr std::size_t kShortListSize = 6;

Json idIntent(std::string_view name, std::string_view id) {
  return intentJson(name, Json{{"id", id}});
}

// The formatter takes a double, which holds whole numbers exactly up to 2^53, so list sizes lose
// nothing.
std::string countText(std::size_t count) {
  return i18n::formatCount(static_cast<double>(count));
}

}  // namespace

// The library receives this object as its host while the constructor is still running. Members
// with initialisers are set before the body starts, so a callback during load() already finds
// stopped_ false.
AssetsModule::AssetsModule(Application& app) : app_(app) {
  library_ = std::make_unique<assets::AssetLibrary>(
      assets::AssetLibraryDeps{app.store(), app.logs(), app.engine(), app.scheduler(),
                               app.translator(), *this, app.bridge()});
  library_->load();
  // The lookup asks the library on each call, so the answer follows later additions and removals.
  // It is installed only once library_ exists, because the lambda dereferences it.
  app_.rules().setAssetUrlLookup(
      [this](std::string_view type) { return library_->firstUrl(type); });
}

AssetsModule::~AssetsModule() {
  // The rules controller outlives this module; it must not call into a library that is gone.
  app_.rules().setAssetUrlLookup({});
}

bool AssetsModule::ownsPage(std::string_view pageId) const {
  return pageId == "assets";
}

// Marks the views dirty directly instead of going through changed(), so the record lists are not
// refreshed here.
void AssetsModule::reloadStored() {
  library_->load();
  app_.markDirty();
}

// The library object lives on until the destructor, so work already under way can still call back.
// The flag makes the status, overlay and change callbacks do nothing from here on.
void AssetsModule::stop() {
  stopped_ = true;
  app_.rules().setAssetUrlLookup({});
}

void AssetsModule::setStatusMessage(std::string text) {
  if (!stopped_) app_.setStatusMessage(std::move(text));
}

void AssetsModule::publishOverlay(const Json& record) {
  if (!stopped_) app_.overlayChannel().publish(record);
}

// This has no stopped_ test because it returns a link and has to give the library a value in
// either state.
std::string AssetsModule::mediaLink(std::string_view reference) const {
  return app_.viewMediaUrl(reference);
}

void AssetsModule::changed() {
  if (stopped_) return;
  // The lists are refreshed before the views are marked dirty, so a redraw that follows the mark
  // has the new log line.
  app_.refreshRecordLists();  // a refused check writes a log line
  app_.markDirty();
}

Json AssetsModule::buildView(std::string_view pageId) {
  const i18n::Translator& t = app_.translator();
  const assets::AssetList& list = library_->assets();
  const Json* rulesField = common::field(app_.rules().config(), "rules");
  // A configuration without a rules field counts as an empty list, so the usage counts below still
  // have a list to work on.
  const Json rules = rulesField != nullptr ? *rulesField : Json::array();

  std::size_t audio = 0;
  std::size_t local = 0;
  // Two independent splits of one list. Five assets with two audio and four local give media 5 - 2
  // = 3 and remote 5 - 4 = 1. An asset adds at most one to each count, so the subtractions cannot
  // go below zero.
  for (const assets::LocalAsset& asset : list) {
    audio += asset.type == "audio" ? 1 : 0;
    local += assets::isLocalAsset(asset.url) ? 1 : 0;
  }
  auto figure = [&](std::string_view id, std::string_view key, std::size_t value) {
    return Json{{"id", id}, {"label", t.translate(key)}, {"value", countText(value)}};
  };

  Json page = Json::object();
  page["id"] = pageId;
  page["kind"] = "assets";
  page["title"] = t.translate("assets.title");
  page["head"] =
      Json{{"title", t.translate("assets.libraryReady")},
           {"help", t.translate("assets.libraryHelp")},
           {"figures",
            Json::array({figure("audio", "assets.audioCount", audio),
                         figure("media", "assets.mediaCount", list.size() - audio),
                         figure("used", "assets.usedByRules", assets::libraryUseCount(list, rules)),
                         figure("local", "assets.localSources", local),
                         figure("remote", "assets.remoteSources", list.size() - local)})}};

  const assets::AssetForm& form = library_->form();
  // Field values come from the library's form, so a redraw shows what earlier intents stored. Each
  // field names the intent that handleIntent expects for it. Only the add button depends on
  // busy().
  page["form"] =
      Json{{"type",
            Json{{"label", t.translate("assets.type")},
                 {"value", form.type},
                 {"options",
                  Json::array({Json{{"value", "audio"}, {"label", t.translate("assets.audio")}},
                               Json{{"value", "media"}, {"label", t.translate("assets.media")}}})},
                 {"intent", "assets.type"}}},
           {"name", Json{{"label", t.translate("assets.name")},
                         {"placeholder", t.translate("assets.namePlaceholder")},
                         {"value", form.name},
                         {"intent", "assets.name"}}},
           {"url", Json{{"label", t.translate("assets.url")},
                        {"placeholder", t.translate("assets.urlPlaceholder")},
                        {"value", form.url},
                        {"intent", "assets.url"}}},
           {"chooseFile", actionJson("chooseFile", t.translate("assets.chooseFile"), "folder-open",
                                     true, intentJson("assets.chooseFile"))},
           {"add", actionJson("add", t.translate("assets.add"), "", !library_->busy(),
                              intentJson("assets.add"))}};

  Json shortLists = Json::array();
  for (std::string_view type : {"audio", "media"}) {
    Json entries = Json::array();
    for (const assets::LocalAsset& asset : list) {
      // The limit applies to each type separately, since entries starts empty for each one. With
      // nine audio and two media assets, the lists show the first six audio entries and both media
      // entries, in library order.
      if (asset.type != type || entries.size() >= kShortListSize) continue;
      entries.push_back(Json{{"id", asset.id},
                             {"name", asset.name},
                             {"url", asset.url},
                             {"use", actionJson("useInDraft", t.translate("assets.useInDraft"), "",
                                                true, idIntent("assets.useInDraft", asset.id))}});
    }
    shortLists.push_back(Json{
        {"id", type},
        {"title", t.translate(type == "audio" ? "assets.audioLibrary" : "assets.mediaLibrary")},
        {"entries", std::move(entries)},
        {"empty", t.translate("assets.emptyTitle")}});
  }
  page["shortLists"] = std::move(shortLists);

  Json entries = Json::array();
  // The full list has no limit and keeps library order. An asset with no uses gets used false and
  // the not-used label; three uses give used true and a label with the formatted count.
  for (const assets::LocalAsset& asset : list) {
    const std::size_t uses = assets::assetUseCount(asset.url, rules);
    const bool isLocal = assets::isLocalAsset(asset.url);
    entries.push_back(Json{
        {"id", asset.id},
        {"type", asset.type},
        {"icon", asset.type == "audio" ? "volume-2" : "video"},
        {"name", asset.name},
        {"url", asset.url},
        {"source",
         Json{{"local", isLocal},
              {"label", t.translate(isLocal ? "assets.source.local" : "assets.source.remote")}}},
        {"usage",
         Json{{"used", uses > 0},
              {"label", uses > 0 ? t.translate("assets.usedBy", {{"count", countText(uses)}})
                                 : t.translate("assets.notUsed")}}},
        {"test", actionJson("test", t.translate("assets.test"), "play", true,
                            idIntent("assets.test", asset.id))},
        {"remove", actionJson("remove", t.translate("assets.remove"), "trash-2", true,
                              idIntent("assets.remove", asset.id))}});
  }
  page["library"] = Json{{"entries", std::move(entries)},
                         {"emptyTitle", t.translate("assets.emptyTitle")},
                         {"emptyHelp", t.translate("assets.emptyHelp")}};
  page["demoHelp"] = t.translate("assets.demoHelp");
  return page;
}

// The result tells whether the name belongs to this page, not whether anything changed: a known
// intent with a missing or unusable argument still returns true.
bool AssetsModule::handleIntent(server::ClientId /*client*/, std::string_view name,
                                const Json& args) {
  // A missing or non-text argument gives no value, so the branches below leave the form, library
  // and draft as they are.
  auto text = [&](std::string_view key) -> std::optional<std::string> {
    const Json* value = common::field(args, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  };
  assets::AssetForm& form = library_->form();
  if (name == "assets.type") {
    // The type is stored only if it is a known one, which keeps the form on a valid choice. Name
    // and url are stored as typed.
    if (auto value = text("value"); value && assets::isAssetType(*value)) form.type = *value;
  } else if (name == "assets.name") {
    if (auto value = text("value")) form.name = *value;
  } else if (name == "assets.url") {
    if (auto value = text("value")) form.url = *value;
  } else if (name == "assets.add") {
    library_->add();
  } else if (name == "assets.chooseFile") {
    library_->chooseFile();
  } else if (name == "assets.remove") {
    if (auto id = text("id")) library_->remove(*id);
  } else if (name == "assets.test") {
    if (auto id = text("id")) library_->test(*id);
  } else if (name == "assets.useInDraft") {
    if (auto id = text("id")) {
      // An id the library does not know, such as one from a page drawn before a removal, leaves
      // the draft untouched. Otherwise the draft is changed in place, and ruleDraft() hands out
      // that same object.
      if (const assets::LocalAsset* asset = library_->find(*id)) {
        assets::useAssetInDraft(draft_, *asset);
      }
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace kavro::shell::app
