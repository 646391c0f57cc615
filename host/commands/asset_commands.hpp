#pragma once

#include <memory>
#include <string_view>

#include "core/runtime/native_bridge.hpp"
#include "host/command_dispatcher.hpp"
#include "host/platform/file_dialogs.hpp"

namespace kavro::host {

// `pick_local_asset`: the open dialog with the filters of the kind; a file URL or null.
runtime::NativeReply pickLocalAsset(std::string_view kind, FileDialogs& dialogs);

// `pick_local_asset` and `validate_local_asset`.
void addAssetCommands(CommandDispatcher& dispatcher, std::shared_ptr<FileDialogs> dialogs);

}  // namespace kavro::host
