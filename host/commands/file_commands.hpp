#pragma once

#include <memory>
#include <string>

#include "core/runtime/native_bridge.hpp"
#include "host/command_dispatcher.hpp"
#include "host/platform/file_dialogs.hpp"

namespace kavro::host {

// `save_diagnostics_bundle`: the save dialog with the suggested name as received and the JSON
// filter, then the whole text written; the written path with "/" separators, or null.
runtime::NativeReply saveDiagnosticsBundle(const std::string& fileName, const std::string& content,
                                           FileDialogs& dialogs);

// `open_settings_backup`: the open dialog with the JSON filter, then the whole file as text, or
// null.
runtime::NativeReply openSettingsBackup(FileDialogs& dialogs);

// `save_diagnostics_bundle` and `open_settings_backup`.
void addFileCommands(CommandDispatcher& dispatcher, std::shared_ptr<FileDialogs> dialogs);

}  // namespace kavro::host
