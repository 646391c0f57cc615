#include "host/commands/file_commands.hpp"

#include "core/records/documents.hpp"
#include "host/files/path_style.hpp"
#include "host/files/text_files.hpp"

namespace kavro::host {
namespace {

const files::FileFilter& jsonFilter() {
  static const files::FileFilter kJson{"JSON", {"json"}};
  return kJson;
}

}  // namespace

runtime::NativeReply saveDiagnosticsBundle(const std::string& fileName, const std::string& content,
                                           FileDialogs& dialogs) {
  const auto chosen = dialogs.saveFile(fileName, jsonFilter(), "json");
  if (!chosen) return replyValue(nullptr);
  if (auto error = files::writeTextFile(*chosen, content)) return replyRefusal(*error);
  return replyValue(files::forwardSlashPath(*chosen));
}

runtime::NativeReply openSettingsBackup(FileDialogs& dialogs) {
  const auto chosen = dialogs.openFile({jsonFilter()});
  if (!chosen) return replyValue(nullptr);
  files::TextFileRead read = files::readTextFile(*chosen, records::kMaxSettingsBackupBytes);
  if (read.error) return replyRefusal(*read.error);
  return replyValue(std::move(read.text));
}

void addFileCommands(CommandDispatcher& dispatcher, std::shared_ptr<FileDialogs> dialogs) {
  dispatcher.add("save_diagnostics_bundle", {"fileName", "content"},
                 [dialogs](const CommandArguments& args) {
                   return saveDiagnosticsBundle(args.at("fileName"), args.at("content"), *dialogs);
                 });
  dispatcher.add("open_settings_backup", {},
                 [dialogs](const CommandArguments&) { return openSettingsBackup(*dialogs); });
}

}  // namespace kavro::host
