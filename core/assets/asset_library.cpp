/*
 * Keeps the creator's list of media references and runs the page's add, choose, remove and test
 * operations on it. Adding and testing pass through verifyAsset, which may answer at once or after
 * the host's reply, so the rest of each operation sits in a callback wrapped by guarded. That
 * wrapper drops the callback once the library is gone and otherwise tells the host that something
 * changed. Changes to the list are written to the store straight away, and tested sounds go to the
 * engine while other types go to the overlay.
 */
#include "core/assets/asset_library.hpp"

#include <algorithm>
#include <utility>

#include "core/common/text.hpp"
#include "core/common/uuid.hpp"
#include "core/common/value.hpp"
#include "core/engine/engine_logs.hpp"
#include "core/engine/events.hpp"

namespace kavro::assets {

// The result has three forms: ok without verified when nothing was checked, not ok with a reason,
// or ok and verified with the file name. In the first case done runs before this function returns,
// so callers must have their state ready before the call.
void verifyAsset(runtime::NativeBridge* bridge, std::string_view url, std::string_view type,
                 std::function<void(Verification)> done) {
  if (bridge == nullptr || !isLocalAsset(url)) {
    done(Verification{});
    return;
  }
  bridge->invoke("validate_local_asset", Json{{"source", url}, {"kind", type}},
                 [done = std::move(done)](runtime::NativeReply reply) {
                   Verification result;
                   if (!reply.ok) {
                     result.ok = false;
                     result.reason = reply.refusal.empty() ? "Unknown error" : reply.refusal;
                   } else {
                     result.verified = true;
                     result.fileName = common::textField(reply.value, "file_name");
                   }
                   done(std::move(result));
                 });
}

AssetLibrary::AssetLibrary(AssetLibraryDeps deps) : deps_(deps) {}

// The library holds the only shared owner of alive_, so destroying it is what makes the waiting
// callbacks expire.
AssetLibrary::~AssetLibrary() = default;

template <class Fn>
auto AssetLibrary::guarded(Fn fn) {
  // Holds only a weak reference, so a waiting callback does not keep the marker alive.
  return [this, alive = std::weak_ptr<int>(alive_), fn = std::move(fn)](auto&&... args) mutable {
    // This check must come before anything that uses the library, since the captured pointer may
    // be dangling by then.
    if (alive.expired()) return;
    fn(std::forward<decltype(args)>(args)...);
    // Runs after fn even when fn returned early, so a refusal reaches the page as well.
    deps_.host.changed();
  };
}

void AssetLibrary::load() {
  assets_ = loadLocalAssets(deps_.store);
}

// The pointer leads into the list and holds only until the list next changes; test copies the
// entry for that reason.
const LocalAsset* AssetLibrary::find(std::string_view id) const {
  auto it = std::find_if(assets_.begin(), assets_.end(),
                         [&](const LocalAsset& asset) { return asset.id == id; });
  return it == assets_.end() ? nullptr : &*it;
}

void AssetLibrary::save() {
  storeLocalAssets(deps_.store, assets_);
}

void AssetLibrary::status(std::string text) {
  deps_.host.setStatusMessage(std::move(text));
}

void AssetLibrary::failed(std::string text) {
  deps_.host.setFailureMessage(std::move(text));
}

void AssetLibrary::add() {
  const std::string typed = form_.url;
  const std::string url = normalizeAssetPath(typed);
  if (url.empty()) {
    failed(deps_.translator.translate("assets.missingUrl"));
    return;
  }
  // Type, name and path are copied now, because the form can change while the host is checking.
  const std::string type = form_.type;
  const std::string typedName = common::trim(form_.name);
  // Raised before the call, because without a bridge the callback runs inside verifyAsset and
  // lowers the count again at once.
  ++pending_;
  verifyAsset(
      deps_.bridge, url, type, guarded([this, url, type, typed, typedName](Verification v) {
        // Lowered first, so the refusal path below also ends the wait.
        --pending_;
        if (!v.ok) {
          failed(deps_.translator.translate("assets.invalidLocalFile", {{"reason", v.reason}}));
          engine::writeLogQuietly(deps_.logs, "warning", "assets", "Local asset validation failed.",
                                  Json{{"url", url}, {"reason", v.reason}});
          return;
        }
        LocalAsset asset;
        asset.id = common::prefixedId("asset");
        // The name is the first of these that is not empty: the typed one, the host's file name
        // (empty when nothing was checked), the last part of the typed path, the translated
        // default.
        asset.name = typedName;
        if (asset.name.empty()) asset.name = v.fileName;
        if (asset.name.empty()) asset.name = lastPathSegment(typed);
        if (asset.name.empty()) {
          asset.name = deps_.translator.translate("assets.defaultName");
        }
        asset.type = type;
        asset.url = url;
        assets_.insert(assets_.begin(), asset);
        // The new entry stands at the front, so a full library loses the entry at its end.
        if (assets_.size() > kLibraryCap) assets_.resize(kLibraryCap);
        save();
        // Cleared only after success, so a refused entry stays in the form to be corrected. The
        // type is kept for the next one.
        form_.name.clear();
        form_.url.clear();
        std::string text = deps_.translator.translate("assets.added", {{"name", asset.name}});
        if (v.verified) {
          text = deps_.translator.translate("assets.fileVerified") + " " + text;
        }
        status(std::move(text));
      }));
}

void AssetLibrary::chooseFile() {
  if (deps_.bridge == nullptr) {
    status(deps_.translator.translate("assets.filePickerBrowser"));
    return;
  }
  deps_.bridge->invoke(
      "pick_local_asset", Json{{"kind", form_.type}}, guarded([this](runtime::NativeReply reply) {
        if (!reply.ok) {
          failed(reply.refusal.empty() ? deps_.translator.translate("message.filePickerFailed")
                                       : reply.refusal);
          return;
        }
        // An answer without a usable path leaves the form as it was and shows no message. The type
        // is tested first because get would throw on a value that is not a string.
        if (!reply.value.is_string() || reply.value.get<std::string>().empty()) return;
        const std::string reference = reply.value.get<std::string>();
        form_.url = reference;
        // The chosen path replaces the old one, but a name already typed is kept. Nothing joins
        // the library until add is called.
        if (form_.name.empty()) {
          form_.name = lastPathSegment(reference, false);
          if (form_.name.empty()) form_.name = "Local asset";
        }
        status(deps_.translator.translate("assets.fileSelected"));
      }));
}

void AssetLibrary::remove(std::string_view id) {
  auto it = std::remove_if(assets_.begin(), assets_.end(),
                           [&](const LocalAsset& asset) { return asset.id == id; });
  // An unknown id ends here, without a store write. Entries that share the id would all be
  // removed.
  if (it == assets_.end()) return;
  assets_.erase(it, assets_.end());
  save();
}

void AssetLibrary::test(std::string_view id) {
  const LocalAsset* found = find(id);
  if (found == nullptr) return;
  LocalAsset asset = *found;  // the entry may be removed before the host answers
  verifyAsset(
      deps_.bridge, asset.url, asset.type, guarded([this, asset](Verification v) {
        if (!v.ok) {
          failed(deps_.translator.translate("assets.invalidLocalFile", {{"reason", v.reason}}));
          engine::writeLogQuietly(deps_.logs, "warning", "assets",
                                  "Local asset test blocked by validation.",
                                  Json{{"asset", asset.name}, {"reason", v.reason}});
          return;
        }
        if (asset.type == "audio") {
          // The rule exists only for this test and is handed straight to the engine, not added to
          // the rule set. The one-coin threshold goes with the demo gift passed along.
          Json rule = {{"id", "asset-test-" + asset.id},
                       {"name", asset.name},
                       {"enabled", true},
                       {"trigger", "minCoins"},
                       {"screen", "screen-1"},
                       {"outputs", Json::array({"message", "audio"})},
                       {"minCoins", 1},
                       {"messageText", "Testing " + asset.name + "."},
                       {"audioName", asset.url},
                       {"duration", 2},
                       {"volume", 80}};
          // Paused actions or a full queue refuse it; the engine's history shows that.
          deps_.engine.enqueueRule(rule, engine::demoEvent("gift"));
        } else {
          publishPreview(asset);
        }
        status(deps_.translator.translate("assets.testing", {{"name", asset.name}}));
      }));
}

void AssetLibrary::publishPreview(const LocalAsset& asset) {
  std::string link = deps_.host.mediaLink(asset.url);
  Json record = {{"id", common::randomUuid()},
                 {"type", "media"},
                 {"title", asset.name},
                 {"message", deps_.translator.translate("assets.mediaPreview")},
                 {"mediaUrl", link.empty() ? asset.url : link},
                 {"position", "center"}};
  deps_.host.publishOverlay(record);
  // Each preview clears the card after its own wait, whichever card is shown by then.
  std::erase_if(previewTimers_, [](const runtime::Timer& timer) { return !timer.pending(); });
  // Tests at 0 ms and 3000 ms clear the overlay at 4000 ms and 7000 ms, so the second card goes
  // after one second.
  previewTimers_.push_back(deps_.scheduler.callAfter(kMediaPreviewMs, [this] {
    deps_.host.publishOverlay(nullptr);
    deps_.host.changed();
  }));
}

}  // namespace kavro::assets
