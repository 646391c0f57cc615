/*
 * Connects the asset library to the rest of the shell and draws the assets page. The constructor
 * creates and loads the library, then lends the rules controller a lookup into it; that lookup has
 * to be withdrawn before the library goes. Intents edit the library's form or call the library,
 * which reports back through the status, overlay and change methods here. After stop() those
 * reports are dropped, though the library itself still exists.
 */
#include "core/shell/features/assets/assets_feature.hpp"

#include <string>

#include "core/common/value.hpp"
#include "core/i18n/formats.hpp"
#include "core/shell/app/local_engine.hpp"
#include "core/shell/app/view_kit.hpp"

namespace kavro::shell::app {
namespace {

// How many entries of each type the short "Use in draft" lists show.
constexpr std::size_t kShortListSize = 6;

// "id" is the argument name that the remove, test and use-in-draft intents declare, so their
// buttons share this helper.
Json idIntent(std::string_view name, std::string_view id) {
  return intentJson(name, Json{{"id", id}});
}

std::string countText(const i18n::Translator& t, std::size_t count) {
  return i18n::formatCount(t, static_cast<double>(count));
}

}  // namespace

// The library receives `*this` as its host. Loading is a separate step, so library_ is already set
// should load() call back into this object.
AssetsFeature::AssetsFeature(FeatureContext& context) : context_(context) {
  library_ = std::make_unique<assets::AssetLibrary>(
      assets::AssetLibraryDeps{context.store(), context.logs(), context.engine().engine(),
                               context.scheduler(), context.translator(), *this, context.bridge()});
  library_->load();
  // The lookup captures `this` and reads the library at call time, so it follows later additions
  // and removals without being registered again.
  context_.engine().rules().setAssetUrlLookup(
      [this](std::string_view type) { return library_->firstUrl(type); });
}

AssetsFeature::~AssetsFeature() {
  // The rules controller outlives this module; it must not call into a library that is gone.
  context_.engine().rules().setAssetUrlLookup({});
}

void AssetsFeature::addDiagnostics(records::DiagnosticsInputs& in) {
  in.assets = assets::assetsToJson(library_->assets());
}

// Stored under localAssets, the field that restoreBackup reads back.
void AssetsFeature::addBackup(records::SettingsBackupInputs& in) {
  in.localAssets = assets::assetsToJson(library_->assets());
}

// When the restored settings say that "localAssets" is kept, the present list stays untouched.
// Otherwise the imported list is written to the store first, and load() then brings it into the
// library; in the reverse order the page would go on showing the old assets.
void AssetsFeature::restoreBackup(const records::RestoredSettings& restored) {
  if (restored.keeps("localAssets")) return;
  assets::storeLocalAssets(context_.store(), assets::importLocalAssets(restored.localAssets));
  library_->load();
}

// Adds a single number; operator[] creates "sync" if it is absent and leaves its other fields
// alone.
void AssetsFeature::addRuntimeSummary(Json& details) {
  details["sync"]["assets"] = library_->assets().size();
}

// The flag goes up first, so reports from the library are muted from here on. Dropping draftUse_
// releases whatever the callback captured, and clearing the lookup keeps the rules from asking a
// stopped feature.
void AssetsFeature::stop() {
  stopped_ = true;
  draftUse_ = {};
  context_.engine().rules().setAssetUrlLookup({});
}

// The library may still report after stop(), for example when work begun earlier ends; such a text
// is discarded so that it does not reach the context.
void AssetsFeature::setStatusMessage(std::string text) {
  if (!stopped_) context_.setStatusMessage(std::move(text));
}

void AssetsFeature::setFailureMessage(std::string text) {
  if (!stopped_) context_.setFailureMessage(std::move(text));
}

// Guarded like the messages: once stopped, nothing more from the library goes to the overlay.
void AssetsFeature::publishOverlay(const Json& record) {
  if (!stopped_) context_.overlay().publish(record);
}

// Needs no stop guard, as it only asks the context for an address and publishes nothing.
std::string AssetsFeature::mediaLink(std::string_view reference) const {
  return context_.viewMediaUrl(reference);
}

void AssetsFeature::changed() {
  if (stopped_) return;
  context_.viewChanged();
}

Json AssetsFeature::buildPage(std::string_view pageId) {
  const i18n::Translator& t = context_.translator();
  const assets::AssetList& list = library_->assets();
  const Json* rulesField = common::field(context_.engine().rules().config(), "rules");
  // A configuration without "rules" becomes an empty array, so the use counts below read as no
  // rules instead of failing on a null pointer. Being a copy, it also gives both counts the same
  // rules throughout the build.
  const Json rules = rulesField != nullptr ? *rulesField : Json::array();

  std::size_t audio = 0;
  std::size_t local = 0;
  // Only audio and local assets are counted; media and remote are what is left of the list. With 5
  // assets, 2 of them audio and 4 local, the figures show 3 media and 1 remote. Neither
  // subtraction can wrap, because each counter grows by at most one per asset.
  for (const assets::LocalAsset& asset : list) {
    audio += asset.type == "audio" ? 1 : 0;
    local += assets::isLocalAsset(asset.url) ? 1 : 0;
  }
  auto figure = [&](std::string_view id, std::string_view key, std::size_t value) {
    return Json{{"id", id}, {"label", t.translate(key)}, {"value", countText(t, value)}};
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

  // The fields show the library's own form, which the "assets.type", "assets.name" and
  // "assets.url" intents write to, so typed values survive a rebuild of the page. Add is disabled
  // while the library is busy; choosing a file is not.
  const assets::AssetForm& form = library_->form();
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
      // Takes the first six entries of the type in list order. An audio list of nine shows six
      // here, while the full library further down still shows all nine.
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
  for (const assets::LocalAsset& asset : list) {
    // Counted per asset by its url, unlike the figure in the page head, which covers the whole
    // list. Zero selects the "not used" label.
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
              {"label", uses > 0
                            ? t.translate("assets.usedBy",
                                          {{"count", i18n::countValue(static_cast<double>(uses))}})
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

void AssetsFeature::addIntents(IntentTable& table) {
  // Makes one handler per text field from a pointer to member. The form is looked up when the
  // intent runs, not when it is registered. The type does not go through here because its value
  // must be checked first.
  auto setField = [this](std::string assets::AssetForm::*member) {
    return [this, member](const IntentArgs& args) {
      library_->form().*member = args.text("value");
      return IntentResult::done();
    };
  };
  table.add("assets.type", {{"value"}}, [this](const IntentArgs& args) {
    std::string type = args.text("value");
    // A refused type leaves the form as it was; the value is moved in only after the check.
    if (!assets::isAssetType(type)) return IntentResult::refuse("not an asset type");
    library_->form().type = std::move(type);
    return IntentResult::done();
  });
  table.add("assets.name", {{"value"}}, setField(&assets::AssetForm::name));
  table.add("assets.url", {{"value"}}, setField(&assets::AssetForm::url));
  table.add("assets.add", {}, [this](const IntentArgs&) {
    library_->add();
    return IntentResult::done();
  });
  table.add("assets.chooseFile", {}, [this](const IntentArgs&) {
    library_->chooseFile();
    return IntentResult::done();
  });
  table.add("assets.remove", {{"id"}}, [this](const IntentArgs& args) {
    library_->remove(args.text("id"));
    return IntentResult::done();
  });
  table.add("assets.test", {{"id"}}, [this](const IntentArgs& args) {
    library_->test(args.text("id"));
    return IntentResult::done();
  });
  table.add("assets.useInDraft", {{"id"}}, [this](const IntentArgs& args) {
    // The pointer refers to an asset inside the library, so it is used at once and not kept. An id
    // that is no longer listed, such as one from a page drawn before a removal, is refused.
    const assets::LocalAsset* asset = library_->find(args.text("id"));
    if (!asset) return IntentResult::refuse("no such asset");
    // A registered callback takes the asset over completely; this feature's own draft_ is filled
    // only when there is none, which is also the case after stop().
    if (draftUse_) {
      draftUse_(*asset);
    } else {
      assets::useAssetInDraft(draft_, *asset);
    }
    return IntentResult::done();
  });
}

}  // namespace kavro::shell::app
