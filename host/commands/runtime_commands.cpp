#include "host/commands/runtime_commands.hpp"

#include "core/common/text.hpp"

namespace kavro::host {

Json runtimeInfo(const BuildInfo& info, std::string_view window) {
  Json value = Json::object();
  value["version"] = info.version;
  value["platform"] = info.platform;
  value["arch"] = info.arch;
  if (!window.empty()) value["window"] = std::string(window);
  return value;
}

runtime::NativeReply openExternalUrl(std::string_view url, UrlOpener& opener) {
  const std::string trimmed = common::trim(url);
  if (!trimmed.starts_with("http://") && !trimmed.starts_with("https://")) {
    return replyRefusal(std::string(kOnlyWebLinks));
  }
  if (auto error = opener.open(trimmed)) return replyRefusal(*error);
  return replyValue(nullptr);
}

void addRuntimeCommands(CommandDispatcher& dispatcher, const BuildInfo& info, UrlOpener& opener,
                        std::string window) {
  dispatcher.add("runtime_info", {}, [&info, window = std::move(window)](const CommandArguments&) {
    return replyValue(runtimeInfo(info, window));
  });
  dispatcher.add("open_external_url", {"url"}, [&opener](const CommandArguments& args) {
    return openExternalUrl(args.at("url"), opener);
  });
}

}  // namespace kavro::host
