#include "host/commands/asset_commands.hpp"

#include "host/files/local_asset.hpp"

namespace kavro::host {

runtime::NativeReply pickLocalAsset(std::string_view kind, FileDialogs& dialogs) {
  const auto chosen = dialogs.openFile(files::assetDialogFilters(files::assetKindOf(kind)));
  if (!chosen) return replyValue(nullptr);
  return replyValue(files::fileUrlFromPath(*chosen));
}

void addAssetCommands(CommandDispatcher& dispatcher, std::shared_ptr<FileDialogs> dialogs) {
  dispatcher.add("pick_local_asset", {"kind"}, [dialogs](const CommandArguments& args) {
    return pickLocalAsset(args.at("kind"), *dialogs);
  });
  dispatcher.add("validate_local_asset", {"source", "kind"}, [](const CommandArguments& args) {
    return files::validateLocalAsset(args.at("source"), args.at("kind"));
  });
}

}  // namespace kavro::host
