#include "core/records/settings_history.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/common/json.hpp"
#include "core/common/json_parse.hpp"

namespace kavro::records {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "settings-";
constexpr std::string_view kSuffix = ".json";

// "settings-20261218T063512123Z.json": sorts by time as text.
std::string fileNameFor(common::EpochMs now) {
  std::string iso = common::formatIsoUtc(now);  // 2026-12-18T06:35:12.123Z
  std::string compact;
  for (char c : iso) {
    if (c != '-' && c != ':' && c != '.') compact += c;
  }
  return std::string(kPrefix) + compact + std::string(kSuffix);
}

bool isCopyName(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  std::string_view stamp =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  return !stamp.empty() && std::all_of(stamp.begin(), stamp.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == 'T' || c == 'Z';
  });
}

// Back from the compact stamp to an ISO time for the list.
std::string savedAtOf(std::string_view name) {
  std::string_view s = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (s.size() != 19) return std::string(s);  // yyyymmddThhmmssmmmZ
  return std::string(s.substr(0, 4)) + "-" + std::string(s.substr(4, 2)) + "-" +
         std::string(s.substr(6, 2)) + "T" + std::string(s.substr(9, 2)) + ":" +
         std::string(s.substr(11, 2)) + ":" + std::string(s.substr(13, 2)) + "." +
         std::string(s.substr(15, 3)) + "Z";
}

std::optional<std::string> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// The part of a backup that matters for "did anything change": everything but its time.
std::string settingsOf(const std::string& text) {
  common::ParsedJson doc = common::parseJsonLimited(text);
  if (!doc.ok() || !doc.value->is_object()) return text;
  auto it = doc.value->find("settings");
  return it == doc.value->end() ? text : it->dump();
}

}  // namespace

SettingsHistory::SettingsHistory(fs::path folder, std::size_t keep)
    : folder_(std::move(folder)), keep_(std::max<std::size_t>(keep, 1)) {}

std::vector<SettingsHistory::Entry> SettingsHistory::list() const {
  std::vector<Entry> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (isCopyName(name) && it->is_regular_file(ec)) out.push_back({name, savedAtOf(name)});
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name > b.name; });
  return out;
}

std::optional<std::string> SettingsHistory::read(std::string_view name) const {
  // Only a name of the list: nothing a view sends can reach another file.
  std::vector<Entry> copies = list();
  bool known = std::any_of(copies.begin(), copies.end(),
                           [name](const Entry& entry) { return entry.name == name; });
  if (!known) return std::nullopt;
  return readFile(folder_ / std::string(name));
}

std::string SettingsHistory::save(const std::string& text, common::EpochMs now) {
  std::string settings = settingsOf(text);
  std::vector<Entry> copies = list();
  if (lastSettings_.empty() && !copies.empty()) {
    if (auto newest = readFile(folder_ / copies.front().name)) lastSettings_ = settingsOf(*newest);
  }
  if (!copies.empty() && settings == lastSettings_) return {};

  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return "could not create " + folder_.string() + ": " + ec.message();
  // The folder keeps the live token: the user's own eyes only.
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, ec);

  std::string name = fileNameFor(now);
  // Two saves in the same millisecond: the later one takes the next free name.
  while (std::any_of(copies.begin(), copies.end(),
                     [&name](const Entry& entry) { return entry.name >= name; })) {
    name = fileNameFor(++now);
  }
  const fs::path target = folder_ / name;
  const fs::path partial = folder_ / (name + ".partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      fs::remove(partial, ec);
      return "could not write " + target.string();
    }
  }
  // Whole or not at all: a crash mid-write leaves a .partial that the list never shows.
  fs::rename(partial, target, ec);
  if (ec) {
    fs::remove(partial, ec);
    return "could not write " + target.string() + ": " + ec.message();
  }
  lastSettings_ = std::move(settings);

  copies = list();
  for (std::size_t i = keep_; i < copies.size(); ++i) fs::remove(folder_ / copies[i].name, ec);
  return {};
}

}  // namespace kavro::records
