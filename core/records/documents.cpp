/*
 * Builds the JSON texts the app exports (a diagnostics bundle, a single live session and a
 * settings backup) with their file names, and reads a settings backup back in. Small documents are
 * assembled as JSON values and dumped; the diagnostics bundle writes its long lists straight into
 * the output text. Writing and reading the backup must agree on the schema name and the member
 * names. Reading either throws or returns a complete set of settings, with the paths of wrongly
 * typed members listed beside it.
 */
#include "core/records/documents.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "core/common/json_parse.hpp"
#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/records/live_sessions.hpp"

namespace kavro::records {
namespace {

using common::field;

// Invalid UTF-8 in a record is replaced instead of making the dump throw, so one damaged text
// cannot block an export.
std::string dumpDocument(const Json& document) {
  return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Copies up to `count` entries; anything but a list gives an empty list, so the exported member
// keeps its type.
Json firstOf(const Json& list, std::size_t count) {
  Json out = Json::array();
  if (!list.is_array()) return out;
  for (const auto& entry : list) {
    if (out.size() >= count) break;
    out.push_back(entry);
  }
  return out;
}

// Writes a document with two-space indentation straight into one string, exactly as Json::dump
// does, so the long lists go from the records to the text without a copy. Plain ASCII texts (most
// of a record) are copied as they are; anything else goes through nlohmann's own serializer.
class DocumentWriter {
 public:
  // `maskTokens`: every "token" text is written masked (the widget token of stored sessions).
  explicit DocumentWriter(std::string& out, bool maskTokens = false)
      : out_(out),
        maskTokens_(maskTokens),
        serializer_(std::make_shared<nlohmann::detail::output_string_adapter<char>>(out), ' ',
                    Json::error_handler_t::replace) {}

  // A value whose first line is already placed, nested `indent` spaces deep.
  void value(const Json& value, unsigned indent) {
    // Empty objects and arrays fall through to the serializer at the end, which writes them as {}
    // and [] on one line, as Json::dump does. Null and floating-point numbers go there too.
    if (value.is_object() && !value.empty()) {
      out_.push_back('{');
      const char* separator = "\n";
      for (auto it = value.begin(); it != value.end(); ++it) {
        newLine(separator, indent + 2);
        separator = ",\n";
        text(it.key());
        out_.append(": ", 2);
        // Applies at any depth, because nested values pass through here again. A "token" that is
        // not a text is written unchanged.
        if (maskTokens_ && it.key() == "token" && it.value().is_string()) {
          text(common::maskToken(it.value().get_ref<const std::string&>()));
          continue;
        }
        this->value(it.value(), indent + 2);
      }
      newLine("\n", indent);
      out_.push_back('}');
    } else if (value.is_array() && !value.empty()) {
      list(value, value.size(), indent);
    } else if (value.is_string()) {
      text(value.get_ref<const std::string&>());
    } else if (value.is_boolean()) {
      value.get<bool>() ? out_.append("true", 4) : out_.append("false", 5);
    } else if (value.is_number_integer()) {
      // What the serializer writes for integers, without its call per digit run.
      char digits[24];
      // Unsigned values also count as integers, so they are told apart here: read as signed, one
      // above the signed maximum would come out negative. The longest result, 20 characters, fits
      // the buffer.
      const auto end =
          value.is_number_unsigned()
              ? std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>())
              : std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>());
      out_.append(digits, end.ptr);
    } else {
      serializer_.dump(value, true, false, 2, indent);
    }
  }

  // The first `count` entries of a list (none when it is not a list), as Json::dump writes the
  // shortened list.
  void firstOf(const Json* list, std::size_t count, unsigned indent) {
    // Null stands for a missing list, and a `count` beyond the list's length is cut to it.
    const std::size_t size =
        (list != nullptr && list->is_array()) ? std::min(count, list->size()) : 0;
    if (size == 0) {
      out_.append("[]", 2);
      return;
    }
    this->list(*list, size, indent);
  }

 private:
  // Expects `size` to be at least 1 and no more than the list's length; both callers check this,
  // as an empty list must be written without line breaks.
  void list(const Json& list, std::size_t size, unsigned indent) {
    out_.push_back('[');
    for (std::size_t i = 0; i < size; ++i) {
      newLine(i == 0 ? "\n" : ",\n", indent + 2);
      value(list[i], indent + 2);
    }
    newLine("\n", indent);
    out_.push_back(']');
  }

  // `separator` is "\n" or ",\n".
  void newLine(const char* separator, unsigned indent) {
    out_.append(separator, separator[0] == ',' ? 2 : 1);
    // Deeper nesting than the ready-made run of spaces takes the slower fill, so depth is not
    // limited by that run.
    if (indent > kSpaces.size()) {
      out_.append(indent, ' ');
    } else {
      out_.append(kSpaces.data(), indent);
    }
  }

  void text(const std::string& text) {
    // Plain means printable ASCII without a quote or backslash, which JSON writes unescaped. A
    // single other character sends the whole text through the serializer, which escapes it and
    // replaces invalid UTF-8.
    bool plain = true;
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      plain &= byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
    }
    if (!plain) {
      serializer_.dump(Json(text), true, false, 2, 0);
      return;
    }
    out_.push_back('"');
    out_.append(text);
    out_.push_back('"');
  }

  static constexpr std::string_view kSpaces = "                                                ";
  // Both this class and the serializer append here directly, so the output order is the order of
  // the calls. The string must outlive the writer.
  std::string& out_;
  bool maskTokens_;
  nlohmann::detail::serializer<Json> serializer_;
};

// Returns a copy, or null when the member is missing, so exported documents show the key with null
// instead of leaving it out.
Json member(const Json& obj, const char* key) {
  const Json* value = field(obj, key);
  return value ? *value : Json();
}

// Changes the record in place, so callers pass the copy already placed in their document and the
// source record keeps its token. A value that is not an object, or a token that is not a text,
// stays as it is.
void maskTokenMember(Json& record) {
  if (!record.is_object()) return;
  auto token = record.find("token");
  if (token != record.end() && token->is_string()) {
    *token = common::maskToken(token->get_ref<const std::string&>());
  }
}

// "2024-05-01T13:45:10" → "2024-05-01-13-45-10".
std::string stamp(std::string_view iso, std::size_t length) {
  std::string out(iso.substr(0, std::min(length, iso.size())));
  for (char& c : out) {
    if (c == ':' || c == 'T') c = '-';
  }
  return out;
}

// A member read "as the backup writes it": a text; anything else counts as missing.
std::string textMember(const Json& obj, const char* key) {
  const Json* value = field(obj, key);
  return (value && value->is_string()) ? value->get<std::string>() : std::string();
}

}  // namespace

// Gathers the small sections in one JSON value first, then writes it member by member and appends
// the logs and sessions by hand, so those lists are never copied into the document.
std::string diagnosticsBundle(const DiagnosticsInputs& in, common::EpochMs now) {
  Json doc = Json::object();
  doc["generatedAt"] = common::formatIsoUtc(now);
  // The app's own status is the default; a non-null `runtime.status` in the last sync document
  // replaces it in the label. The "status" member keeps the app's own value either way.
  std::string statusLabel = in.status;
  if (in.lastSyncDocument.is_object()) {
    if (const Json* runtime = field(in.lastSyncDocument, "runtime")) {
      if (const Json* status = field(*runtime, "status"); status && !status->is_null()) {
        statusLabel = common::textOf(status);
      }
    }
  }
  doc["app"] = {
      {"name", "KAVRO Desktop Runtime"}, {"version", in.version},    {"deviceId", in.deviceId},
      {"baseUrl", in.baseUrl},           {"status", in.status},      {"statusLabel", statusLabel},
      {"message", in.message},           {"syncState", in.syncState}};
  // Without a signed-in user the section is null, not an object of empty members.
  if (in.sessionUser.is_object()) {
    doc["account"] = {{"userId", member(in.sessionUser, "id")},
                      {"email", member(in.sessionUser, "email")},
                      {"creatorName", member(in.sessionUser, "creatorName")},
                      {"expiresAt", common::numberJson(in.sessionExpiresAt)}};
  } else {
    doc["account"] = nullptr;
  }
  // The widget token opens the creator's live data: a bundle sent to support shows it masked.
  doc["liveInput"] = in.liveInput;
  maskTokenMember(doc["liveInput"]);
  doc["recentEvents"] = firstOf(in.recentEvents, 40);
  doc["obs"] = {{"connected", member(in.obsStatus, "connected")},
                {"connecting", member(in.obsStatus, "connecting")},
                {"message", member(in.obsStatus, "message")},
                {"scenes", firstOf(member(in.obsStatus, "scenes"), 20)},
                {"scene", in.obsScene},
                {"source", in.obsSource},
                {"overlayUrl", in.overlayUrl}};
  doc["actionEngine"] = {{"completed", member(in.engineSnapshot, "completed")},
                         {"dropped", member(in.engineSnapshot, "dropped")},
                         {"failed", member(in.engineSnapshot, "failed")},
                         {"queue", member(in.engineSnapshot, "queue")},
                         {"active", member(in.engineSnapshot, "active")},
                         {"lastMessage", member(in.engineSnapshot, "lastMessage")},
                         {"history", firstOf(member(in.engineSnapshot, "history"), 40)},
                         {"rules", in.rules},
                         {"actionsEnabled", in.actionsEnabled},
                         {"localActionsPaused", in.localActionsPaused},
                         {"keyboardTestKey", in.keyboardTestKey},
                         {"overlayLatency", in.overlayLatency}};
  doc["tts"] = {{"enabled", member(in.ttsSettings, "enabled")},
                {"voiceURI", member(in.ttsSettings, "voiceURI")},
                {"lang", member(in.ttsSettings, "lang")},
                {"rate", member(in.ttsSettings, "rate")},
                {"pitch", member(in.ttsSettings, "pitch")},
                {"volume", member(in.ttsSettings, "volume")},
                {"soundOutput", member(in.ttsSettings, "soundOutput")},
                {"availableVoices", in.availableVoices}};
  doc["assets"] = in.assets.is_array() ? in.assets : Json::array();
  doc["release"] = in.release;
  // The two lists close the document; everything before them is small.
  std::string text;
  // Room for full stores at once: capacity never written to costs no memory.
  text.reserve(std::size_t{16} << 20);
  DocumentWriter writer(text);
  text += "{\n";
  // Each member ends with a comma, which is valid only because "logs" and "sessions" follow. The
  // keys are the plain literals assigned above, so they need no escaping.
  for (const auto& [key, value] : doc.items()) {
    text += "  \"" + key + "\": ";
    writer.value(value, 2);
    text += ",\n";
  }
  text += "  \"logs\": ";
  writer.firstOf(in.logs, 100, 2);
  text += ",\n  \"sessions\": ";
  // A second writer on the same text, with masking switched on for the stored sessions. The first
  // writer keeps no output back, so the two can follow each other.
  DocumentWriter sessionWriter(text, true);
  sessionWriter.firstOf(in.sessions, 50, 2);
  text += "\n}";
  return text;
}

// Wraps one session with its origin and a summary computed from its activity at export time; a
// session without activity hands null to the summary.
std::string liveSessionExport(const Json& session, std::string_view version,
                              std::string_view deviceId, std::string_view baseUrl,
                              common::EpochMs now) {
  Json doc = Json::object();
  doc["schema"] = "seltavo.desktop.live-session";
  doc["version"] = 1;
  doc["exportedAt"] = common::formatIsoUtc(now);
  doc["app"] = {{"name", "KAVRO Desktop Runtime"},
                {"version", std::string(version)},
                {"deviceId", std::string(deviceId)},
                {"baseUrl", std::string(baseUrl)}};
  doc["session"] = session;
  // A shared export shows the widget token masked, as the diagnostics bundle does.
  maskTokenMember(doc["session"]);
  doc["summary"] = summarizeLiveActivity(member(session, "activity"));
  return dumpDocument(doc);
}

// The counterpart of readSettingsBackup: a member renamed here must be renamed there too, or it
// reads back as missing. The live token is written in full, because restoring needs the real
// value.
std::string settingsBackup(const SettingsBackupInputs& in, common::EpochMs now) {
  Json doc = Json::object();
  doc["schema"] = "seltavo.desktop.settings";
  doc["version"] = 1;
  doc["exportedAt"] = common::formatIsoUtc(now);
  doc["settings"] = {
      {"baseUrl", in.baseUrl},
      {"liveToken", in.liveToken},
      {"obs", {{"url", in.obsUrl}, {"scene", in.obsScene}, {"source", in.obsSource}}},
      {"tts", in.tts},
      {"localAssets", in.localAssets.is_array() ? in.localAssets : Json::array()},
      {"activeScreen", common::numberJson(in.activeScreen)},
      {"simulator", in.simulator},
      {"safety",
       {{"localActionsPaused", in.localActionsPaused}, {"keyboardTestKey", in.keyboardTestKey}}}};
  return dumpDocument(doc);
}

std::string diagnosticsFileName(common::EpochMs now) {
  // 19 characters reach to the seconds and drop any fraction and zone suffix. The colons are
  // replaced because Windows does not allow them in file names.
  return "seltavo-diagnostics-" + stamp(common::formatIsoUtc(now), 19) + ".json";
}

std::string liveSessionFileName(const Json& session) {
  return "seltavo-live-" + stamp(common::textField(session, "startedAt"), 19) + ".json";
}

std::string settingsFileName(common::EpochMs now) {
  // Only the date is kept, so two backups from the same day get the same name.
  return "seltavo-desktop-settings-" + common::formatIsoUtc(now).substr(0, 10) + ".json";
}

// Matches a kept path itself and everything nested below it. With "obs" kept, "obs.url" matches
// but "obsUrl" does not, as the next character must be a dot; a kept "obs.url" does not cover
// "obs".
bool RestoredSettings::keeps(std::string_view path) const {
  for (const std::string& kept : keptFields) {
    if (path == kept ||
        (path.starts_with(kept) && path.size() > kept.size() && path[kept.size()] == '.')) {
      return true;
    }
  }
  return false;
}

namespace {

// An http(s) address with a host: the only kind of service origin a backup may restore.
bool isHttpOrigin(std::string_view text) {
  std::string url = common::trim(text);
  for (char& c : url) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view rest;
  if (url.starts_with("https://")) {
    rest = std::string_view(url).substr(8);
  } else if (url.starts_with("http://")) {
    rest = std::string_view(url).substr(7);
  } else {
    return false;
  }
  const std::size_t hostEnd = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, hostEnd);
  // "@" would put user data before the real host, and browsers read a backslash as a slash, so
  // either could make the address lead to another host than it seems to.
  if (authority.empty() || authority.find_first_of(" \t\r\n\\@") != std::string_view::npos) {
    return false;
  }
  return true;
}

}  // namespace

// Checks go from cheap to costly: size, encoding, syntax, schema, then each member. Failures throw
// before anything is returned, so there is no half-read result.
RestoredSettings readSettingsBackup(std::string_view text, const std::string& invalidText,
                                    const std::string& badOriginText,
                                    const std::string& notObjectText) {
  if (text.size() > kMaxSettingsBackupBytes) {
    throw std::runtime_error("The settings file is too large to be a settings backup.");
  }
  // Sanitizing valid UTF-8 changes nothing, so any difference means the file held invalid bytes.
  if (common::sanitizeUtf8(text) != text) {
    throw std::runtime_error("The settings file is not UTF-8 text.");
  }
  common::ParsedJson parsed = common::parseJsonLimited(text);
  // The parser quotes the text it stopped at, which can be long: keep the sentence short.
  if (!parsed.ok()) throw std::runtime_error(common::truncateUtf16(parsed.error, 300));
  const Json doc = std::move(*parsed.value);
  const Json* settings = field(doc, "settings");
  // The schema name tells a settings backup from other JSON files, such as the session export,
  // which carries a different one.
  bool isBackup = common::isSet(doc) && textMember(doc, "schema") == "seltavo.desktop.settings" &&
                  common::isSet(settings);
  if (!isBackup) throw std::runtime_error(invalidText);
  // Only an object is a set of settings; anything else would read as "every member missing".
  if (!settings->is_object()) {
    throw std::runtime_error(notObjectText.empty() ? invalidText : notObjectText);
  }
  const Json& s = *settings;
  RestoredSettings out;
  // A member of a type the backup never writes keeps the current value; null counts as absent.
  auto wrongType = [&out](const Json& parent, std::string_view key, std::string path,
                          bool (Json::*isRight)() const noexcept) {
    // True only for a present, non-null member of the wrong type. Missing and null members return
    // false and take the defaults further down, without being listed in keptFields.
    const Json* value = field(parent, key);
    if (value == nullptr || value->is_null() || ((*value).*isRight)()) return false;
    // The matching field of `out` still gets an empty or default value, so keeps() has to be asked
    // before that field replaces a current setting.
    out.keptFields.push_back(std::move(path));
    return true;
  };
  const auto isText = &Json::is_string;
  const auto isObject = &Json::is_object;
  if (!wrongType(s, "baseUrl", "baseUrl", isText)) {
    if (std::string url = textMember(s, "baseUrl"); !url.empty()) {
      // A bad address rejects the whole file, unlike a wrong type, which only keeps the one
      // setting. An empty or missing address leaves `out.baseUrl` untouched.
      if (!isHttpOrigin(url)) throw std::runtime_error(badOriginText);
      out.baseUrl = url;
    }
  }
  wrongType(s, "liveToken", "liveToken", isText);
  out.liveToken = textMember(s, "liveToken");
  Json obs = member(s, "obs");
  // The parts are checked only when the whole is not of a wrong type: a kept "obs" already covers
  // "obs.url" and the others through keeps().
  if (!wrongType(s, "obs", "obs", isObject)) {
    for (const char* key : {"url", "scene", "source"}) {
      wrongType(obs, key, std::string("obs.") + key, isText);
    }
  }
  if (std::string url = textMember(obs, "url"); !url.empty()) out.obsUrl = url;
  out.obsScene = textMember(obs, "scene");
  out.obsSource = textMember(obs, "source");
  if (out.obsSource.empty()) out.obsSource = "KAVRO Desktop Overlay";
  wrongType(s, "tts", "tts", isObject);
  // Taken over whole, and null when the backup has none; only its outer type is checked here.
  out.tts = member(s, "tts");
  wrongType(s, "localAssets", "localAssets", &Json::is_array);
  out.localAssets = member(s, "localAssets");
  wrongType(s, "activeScreen", "activeScreen", &Json::is_number);
  const Json* screen = field(s, "activeScreen");
  double screenNumber = (screen && screen->is_number()) ? screen->get<double>() : 1;
  // Missing, zero and negative numbers all end at 1, the lowest screen: -3 gives 1 and 4 stays 4.
  out.activeScreen =
      (std::isfinite(screenNumber) && screenNumber != 0) ? std::max(1.0, screenNumber) : 1;
  Json sim = member(s, "simulator");
  if (!wrongType(s, "simulator", "simulator", isObject)) {
    for (const char* key : {"kind", "username", "giftName", "comment", "country"}) {
      wrongType(sim, key, std::string("simulator.") + key, isText);
    }
  }
  std::string kind = textMember(sim, "kind");
  static const std::string_view kKinds[] = {"comment", "like", "follow", "join", "superfan"};
  // "gift" is absent from the list because it is the fallback: a stored "gift" and an unknown kind
  // both end up as "gift".
  bool knownKind = std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
  // An empty text counts as missing, so a blank simulator field in the backup comes back as its
  // default.
  auto orDefault = [&](const char* key, const char* fallback) {
    std::string value = textMember(sim, key);
    return value.empty() ? std::string(fallback) : value;
  };
  const Json* coins = field(sim, "giftCoins");
  double giftCoins = 10;
  // Only a missing or null amount gives the default of 10. An amount that is present is limited
  // from below, so -5 becomes 0 and a stored 0 stays 0.
  if (coins && !coins->is_null()) {
    double n = common::toNumber(coins, 0);
    giftCoins = std::isfinite(n) ? std::max(0.0, n) : 0;
  }
  out.simulator = {{"kind", knownKind ? kind : "gift"},
                   {"username", orDefault("username", "sampleviewer")},
                   {"giftName", orDefault("giftName", "Rose")},
                   {"giftCoins", common::numberJson(giftCoins)},
                   {"comment", orDefault("comment", ".say hello")},
                   {"country", orDefault("country", "AE")}};
  Json safety = member(s, "safety");
  if (!wrongType(s, "safety", "safety", isObject)) {
    wrongType(safety, "localActionsPaused", "safety.localActionsPaused", &Json::is_boolean);
    wrongType(safety, "keyboardTestKey", "safety.keyboardTestKey", isText);
  }
  const Json* paused = field(safety, "localActionsPaused");
  // Only a stored true pauses local actions; missing, null and wrongly typed values read as false,
  // and a wrong type is also listed in keptFields.
  out.localActionsPaused = paused && paused->is_boolean() && paused->get<bool>();
  out.keyboardTestKey = textMember(safety, "keyboardTestKey");
  if (out.keyboardTestKey.empty()) out.keyboardTestKey = "F13";
  return out;
}

}  // namespace kavro::records
