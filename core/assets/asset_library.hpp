#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets/local_assets.hpp"
#include "core/common/json.hpp"
#include "core/engine/action_engine.hpp"
#include "core/i18n/localisation.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/native_bridge.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/store/store.hpp"

namespace kavro::assets {

// How long a media test stays on the overlay.
inline constexpr std::int64_t kMediaPreviewMs = 4000;

// The outcome of checking a reference before it is added or tested.
struct Verification {
  bool ok = true;
  bool verified = false;  // the host checked the file (local reference, bridge present)
  std::string fileName;   // the host's name of the file, when verified
  std::string reason;     // why it was refused
};

// Checks a local reference through the host's `validate_local_asset`; remote references, and
// every reference without a bridge, are accepted unchecked. `done` runs once, on the core thread.
void verifyAsset(runtime::NativeBridge* bridge, std::string_view url, std::string_view type,
                 std::function<void(Verification)> done);

// What the library needs from the application around it.
class AssetLibraryHost {
 public:
  virtual ~AssetLibraryHost() = default;
  virtual void setStatusMessage(std::string text) = 0;
  // What went wrong with the creator's action; a status message unless the host tells them apart.
  virtual void setFailureMessage(std::string text) { setStatusMessage(std::move(text)); }
  // Publishes a record (or null) on the local overlay channel.
  virtual void publishOverlay(const Json& record) = 0;
  // The address views load for a reference (local files become served links).
  [[nodiscard]] virtual std::string mediaLink(std::string_view reference) const = 0;
  // Something the page shows changed outside an intent (a bridge reply arrived).
  virtual void changed() {}
};

// The form of the library page, as typed.
struct AssetForm {
  std::string type = "audio";
  std::string name;
  std::string url;
};

struct AssetLibraryDeps {
  store::KeyValueStore& store;
  records::LogStore& logs;
  engine::ActionEngine& engine;
  runtime::Scheduler& scheduler;
  const i18n::Translator& translator;
  AssetLibraryHost& host;
  runtime::NativeBridge* bridge = nullptr;  // null: browser preview, headless
};

// The creator's asset library and the page operations on it. Core thread only.
class AssetLibrary {
 public:
  explicit AssetLibrary(AssetLibraryDeps deps);
  ~AssetLibrary();
  AssetLibrary(const AssetLibrary&) = delete;
  AssetLibrary& operator=(const AssetLibrary&) = delete;

  // Start-up and after a settings backup import: reads the stored library.
  void load();

  // The form's "Add asset": normalise, verify, then put the entry first (cut to the cap).
  void add();
  // "Choose file": the host's file dialog for the form's type.
  void chooseFile();
  void remove(std::string_view id);
  // "Test": sounds through the engine, pictures and videos on the overlay.
  void test(std::string_view id);

  [[nodiscard]] const AssetList& assets() const { return assets_; }
  [[nodiscard]] const LocalAsset* find(std::string_view id) const;
  [[nodiscard]] std::optional<std::string> firstUrl(std::string_view type) const {
    return firstAssetUrl(assets_, type);
  }
  [[nodiscard]] AssetForm& form() { return form_; }
  [[nodiscard]] const AssetForm& form() const { return form_; }
  // Whether an add or a file pick waits for the host.
  [[nodiscard]] bool busy() const { return pending_ > 0; }

 private:
  void save();
  void status(std::string text);
  void failed(std::string text);
  void publishPreview(const LocalAsset& asset);
  // Wraps a bridge continuation so that it is dropped once the library is gone.
  template <class Fn>
  auto guarded(Fn fn);

  AssetLibraryDeps deps_;
  AssetList assets_;
  AssetForm form_;
  int pending_ = 0;
  std::vector<runtime::Timer> previewTimers_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kavro::assets
