#include "host/commands/runtime_commands.hpp"

#include "core/common/text.hpp"

namespace kavro::host {

Json runtimeInfo(const BuildInfo& info) {
  Json value = Json::object();
  value["version"] = info.version;
  value["platform"] = info.platform;
  value["arch"] = info.arch;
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

void addRuntimeCommands(CommandDispatcher& dispatcher, const BuildInfo& info, UrlOpener& opener) {
  dispatcher.add("runtime_info", {},
                 [&info](const CommandArguments&) { return replyValue(runtimeInfo(info)); });
  dispatcher.add("open_external_url", {"url"}, [&opener](const CommandArguments& args) {
    return openExternalUrl(args.at("url"), opener);
  });
}

}  // namespace kavro::host
