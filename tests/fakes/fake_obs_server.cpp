/*
 * Plays the server side of the obs-websocket protocol on the loopback address, with scenes and
 * inputs held in memory. One background thread accepts connections and runs a Session for each; a
 * client must pass Identify before its requests reach the Collection, which yields response data
 * and events. Tests drive it from other threads through FakeObsServer: data and switches are
 * changed under one mutex, while work on sessions is posted to the server thread, because sessions
 * have no lock. Messages received are recorded, and waitFor wakes whenever the recorded state may
 * have changed.
 */
#include "tests/fakes/fake_obs_server.hpp"

#include "core/obs/detail/sha256.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace kavro::fakes {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Tcp = net::ip::tcp;

constexpr const char* kObsWebSocketVersion = "5.2.3";
constexpr std::int64_t kServerRpcVersion = 1;

// WebSocket close codes of obs-websocket.
constexpr std::uint16_t kMessageDecodeError = 4002;
constexpr std::uint16_t kMissingDataField = 4003;
constexpr std::uint16_t kInvalidDataFieldType = 4004;
constexpr std::uint16_t kUnknownOpCode = 4006;
constexpr std::uint16_t kNotIdentified = 4007;
constexpr std::uint16_t kAlreadyIdentified = 4008;
constexpr std::uint16_t kAuthenticationFailed = 4009;
constexpr std::uint16_t kUnsupportedRpcVersion = 4010;

// Request status codes of obs-websocket.
constexpr int kSuccess = 100;
constexpr int kMissingRequestType = 203;
constexpr int kUnknownRequestType = 204;
constexpr int kMissingRequestField = 300;
constexpr int kMissingRequestData = 301;
constexpr int kInvalidRequestFieldType = 401;
constexpr int kRequestFieldOutOfRange = 402;
constexpr int kRequestFieldEmpty = 403;
constexpr int kResourceNotFound = 600;
constexpr int kResourceAlreadyExists = 601;
constexpr int kInvalidResourceType = 602;
constexpr int kInvalidInputKind = 605;

// Event subscription bits (EventSubscription::All is the default of an Identify without any).
constexpr std::int64_t kEventScenes = 1 << 2;
constexpr std::int64_t kEventInputs = 1 << 3;
constexpr std::int64_t kEventSceneItems = 1 << 7;
// 2047 is the low eleven bits set, so it includes the three bits above: 4, 8 and 128.
constexpr std::int64_t kEventAll = 2047;

// Consulted by createInput only. Inputs added by set-up code go straight to Collection::addInput
// and may have any kind.
const std::set<std::string, std::less<>> kInputKinds = {
    "browser_source",  "color_source_v3",     "ffmpeg_source",        "image_source",
    "monitor_capture", "pulse_input_capture", "pulse_output_capture", "text_ft2_source_v2",
    "text_gdiplus_v2", "v4l2_input",          "wasapi_input_capture", "wasapi_output_capture",
    "window_capture",  "xcomposite_input",    "game_capture",         "dshow_input"};

std::string base64(const unsigned char* data, std::size_t size) {
  return kavro::obs::detail::base64(data, size);
}

// Encodes the 32 raw digest bytes, not their hex form, which gives 44 characters. Clients compute
// the same text for the login, so the form must not change.
std::string sha256Base64(const std::string& bytes) {
  const auto digest = kavro::obs::detail::sha256(bytes);
  return base64(digest.data(), digest.size());
}

std::string randomBase64(std::size_t bytes) {
  // One device per thread, so that calls need no lock.
  static thread_local std::random_device device;
  std::vector<unsigned char> data(bytes);
  for (auto& b : data) b = static_cast<unsigned char>(device());
  return base64(data.data(), data.size());
}

// Cuts a trailing "_v" followed by digits only: "color_source_v3" gives "color_source". Names such
// as "v4l2_input" without that mark, or with letters or nothing after it, come back unchanged.
std::string unversionedKind(const std::string& kind) {
  std::size_t mark = kind.rfind("_v");
  if (mark == std::string::npos || mark + 2 == kind.size()) return kind;
  for (std::size_t i = mark + 2; i < kind.size(); ++i) {
    if (kind[i] < '0' || kind[i] > '9') return kind;
  }
  return kind.substr(0, mark);
}

std::string dump(const Json& value) {
  // Writes one line and replaces bytes that are not valid UTF-8. The default handler would throw
  // instead, and names given by set-up code are not checked for valid UTF-8.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A request that obs-websocket refuses: its status code and comment.
struct RequestFailure {
  // One of the request status codes above. Session::request catches the failure and puts both
  // fields into the requestStatus of the response.
  int code;
  std::string comment;
};

// The request data with obs-websocket's field checks and their comments.
class RequestFields {
 public:
  // Missing or non-object data is not refused here but remembered in present_, so requests that
  // need no fields still work without data. The first required field then reports it.
  explicit RequestFields(const Json* data)
      : present_(data != nullptr && data->is_object()), data_(present_ ? *data : Json::object()) {}

  [[nodiscard]] bool contains(const std::string& key) const {
    // A field set to null counts as missing. The contains() test has to come first, since
    // operator[] on a const object requires the key to exist.
    return data_.contains(key) && !data_[key].is_null();
  }

  // The checks run from the outside in, and the first that fails decides the code: no data gives
  // 301, {"sceneName": null} gives 300, {"sceneName": 5} gives 401 and {"sceneName": ""} gives
  // 403.
  [[nodiscard]] std::string string(const std::string& key, bool allowEmpty = false) const {
    basic(key);
    if (!data_[key].is_string()) {
      throw RequestFailure{kInvalidRequestFieldType,
                           "The field value of `" + key + "` must be a string."};
    }
    auto value = data_[key].get<std::string>();
    if (value.empty() && !allowEmpty) {
      throw RequestFailure{kRequestFieldEmpty,
                           "The field value of `" + key + "` must not be empty."};
    }
    return value;
  }

  // The minimum itself is allowed and there is no upper limit. Fractions pass too; callers that
  // need a whole number cast the result, which turns 1.9 into 1.
  [[nodiscard]] double number(const std::string& key, double min) const {
    basic(key);
    if (!data_[key].is_number()) {
      throw RequestFailure{kInvalidRequestFieldType,
                           "The field value of `" + key + "` must be a number."};
    }
    double value = data_[key].get<double>();
    if (value < min) {
      throw RequestFailure{
          kRequestFieldOutOfRange,
          "The field value of `" + key + "` is below the minimum of `" + std::to_string(min) + "`"};
    }
    return value;
  }

  [[nodiscard]] bool boolean(const std::string& key) const {
    basic(key);
    if (!data_[key].is_boolean()) {
      throw RequestFailure{kInvalidRequestFieldType,
                           "The field value of `" + key + "` must be boolean."};
    }
    return data_[key].get<bool>();
  }

  // Returns a copy, so the caller may keep it after the request. With allowEmpty, {} is a valid
  // value and differs from a missing field, which still fails.
  [[nodiscard]] Json object(const std::string& key, bool allowEmpty) const {
    basic(key);
    if (!data_[key].is_object()) {
      throw RequestFailure{kInvalidRequestFieldType,
                           "The field value of `" + key + "` must be an object."};
    }
    if (data_[key].empty() && !allowEmpty) {
      throw RequestFailure{kRequestFieldEmpty,
                           "The field value of `" + key + "` must not be empty."};
    }
    return data_[key];
  }

 private:
  // Has to run before a getter touches data_[key], because it guarantees that the key exists.
  void basic(const std::string& key) const {
    if (!present_) {
      throw RequestFailure{kMissingRequestData,
                           "Your request data is missing or invalid (non-object)"};
    }
    if (!contains(key)) {
      throw RequestFailure{kMissingRequestField,
                           "Your request is missing the `" + key + "` field."};
    }
  }

  // Must stay declared before data_, whose initialiser reads it.
  bool present_;
  Json data_;
};

// intent is a single subscription bit. A session receives the event only if its own mask contains
// that bit.
struct Event {
  std::string type;
  std::int64_t intent;
  Json data;
};

// OBS's scene collection and the requests on it. Guarded by the server's lock.
class Collection {
 public:
  // Scenes and inputs share one map, so a name can be used only once across both. For a scene,
  // input keeps its default values.
  struct Source {
    bool isScene = false;
    FakeInput input;  // for inputs
  };

  std::map<std::string, Source> sources;  // every source by name: scenes and inputs
  // The map above sorts by name, so the order of creation, which the lists report, is kept apart
  // here and in inputOrder.
  std::vector<std::string> sceneOrder;
  std::vector<std::string> inputOrder;
  std::map<std::string, std::vector<FakeSceneItem>> items;
  // Never counts down, so the id of a removed item is not given out again in that scene.
  std::map<std::string, std::int64_t> lastItemId;
  std::string program;
  std::vector<Event> events;  // produced by the last request

  // Throws std::invalid_argument for a name in use, which reaches set-up code directly.
  // Session::request does not catch that type, so createScene tests the name beforehand.
  void addScene(const std::string& name) {
    if (sources.count(name) != 0) throw std::invalid_argument("source exists: " + name);
    sources[name].isScene = true;
    sceneOrder.push_back(name);
    // Creates the empty item list; addItem recognises a scene by having an entry here.
    items[name];
    // The first scene added becomes the program scene.
    if (program.empty()) program = name;
  }

  // Only registers the input; it appears in a scene once addItem is called. Settings that are not
  // an object, such as null, become an empty object, so that later merges can write keys.
  void addInput(const std::string& name, const std::string& kind, Json settings) {
    if (sources.count(name) != 0) throw std::invalid_argument("source exists: " + name);
    Source& source = sources[name];
    source.input.kind = kind;
    source.input.settings = settings.is_object() ? std::move(settings) : Json::object();
    inputOrder.push_back(name);
  }

  // Appends to the end of the scene, so the new item has the highest index. The same source may be
  // added more than once, and each item gets its own id.
  std::int64_t addItem(const std::string& scene, const std::string& source, bool enabled) {
    if (items.count(scene) == 0 || sources.count(source) == 0) {
      throw std::invalid_argument("no such scene or source");
    }
    std::int64_t id = ++lastItemId[scene];  // ids count from 1 in each scene
    items[scene].push_back(FakeSceneItem{id, source, enabled});
    return id;
  }

  // Runs one request: its response data (null for none) or a RequestFailure.
  Json process(const std::string& type, const RequestFields& fields) {
    using Handler = Json (Collection::*)(const RequestFields&);
    // Maps request names to member functions. A new request needs an entry here and also in the
    // availableRequests list of getVersion, which is kept by hand.
    static const std::map<std::string, Handler, std::less<>> kHandlers = {
        {"GetVersion", &Collection::getVersion},
        {"GetSceneList", &Collection::getSceneList},
        {"GetCurrentProgramScene", &Collection::getCurrentProgramScene},
        {"SetCurrentProgramScene", &Collection::setCurrentProgramScene},
        {"CreateScene", &Collection::createScene},
        {"GetSceneItemList", &Collection::getSceneItemList},
        {"GetSceneItemId", &Collection::getSceneItemId},
        {"GetSceneItemEnabled", &Collection::getSceneItemEnabled},
        {"SetSceneItemEnabled", &Collection::setSceneItemEnabled},
        {"GetInputList", &Collection::getInputList},
        {"GetInputSettings", &Collection::getInputSettings},
        {"SetInputSettings", &Collection::setInputSettings},
        {"CreateInput", &Collection::createInput},
        {"RemoveInput", &Collection::removeInput},
    };
    auto found = kHandlers.find(type);
    if (found == kHandlers.end()) {
      throw RequestFailure{kUnknownRequestType, "Your request type is not valid."};
    }
    return (this->*(found->second))(fields);
  }

 private:
  // Checks in two steps so that the client can tell the cases apart: an unknown name gives 600,
  // the name of an input gives 602. Handlers call it before using items[name], which would
  // otherwise create an entry for an unknown scene.
  std::string scene(const RequestFields& fields) {
    std::string name = fields.string("sceneName");
    auto found = sources.find(name);
    if (found == sources.end()) {
      throw RequestFailure{kResourceNotFound, "No source was found by the name of `" + name + "`."};
    }
    if (!found->second.isScene) {
      throw RequestFailure{kInvalidResourceType, "The specified source is not a scene."};
    }
    return name;
  }

  // Returns the source and fills in name. The reference stays valid while other sources are added,
  // but not after this one is erased.
  Source& input(const RequestFields& fields, std::string& name) {
    name = fields.string("inputName");
    auto found = sources.find(name);
    if (found == sources.end()) {
      throw RequestFailure{kResourceNotFound, "No source was found by the name of `" + name + "`."};
    }
    if (found->second.isScene) {
      throw RequestFailure{kInvalidResourceType, "The specified source is not an input."};
    }
    return found->second;
  }

  // Expects a name that scene() has already checked. Ids are unique within one scene only, so the
  // same id in another scene means another item.
  FakeSceneItem& item(const std::string& sceneName, const RequestFields& fields) {
    auto id = static_cast<std::int64_t>(fields.number("sceneItemId", 0));
    for (auto& entry : items[sceneName]) {
      if (entry.sceneItemId == id) return entry;
    }
    throw RequestFailure{kResourceNotFound, "No scene items were found in scene `" + sceneName +
                                                "` with the ID `" + std::to_string(id) + "`."};
  }

  Json getVersion(const RequestFields&) {
    Json out = Json::object();
    out["obsVersion"] = "29.1.3";
    out["obsWebSocketVersion"] = kObsWebSocketVersion;
    out["rpcVersion"] = kServerRpcVersion;
    out["availableRequests"] = {"GetVersion",
                                "GetSceneList",
                                "GetCurrentProgramScene",
                                "SetCurrentProgramScene",
                                "CreateScene",
                                "GetSceneItemList",
                                "GetSceneItemId",
                                "GetSceneItemEnabled",
                                "SetSceneItemEnabled",
                                "GetInputList",
                                "GetInputSettings",
                                "SetInputSettings",
                                "CreateInput",
                                "RemoveInput"};
    out["supportedImageFormats"] = {"jpeg", "jpg", "png"};
    out["platform"] = "windows";
    out["platformDescription"] = "Windows 10 Version 2009";
    return out;
  }

  Json getSceneList(const RequestFields&) {
    Json out = Json::object();
    out["currentProgramSceneName"] = program.empty() ? Json(nullptr) : Json(program);
    out["currentPreviewSceneName"] = nullptr;  // studio mode is off
    // Like OBS, the list runs from the bottom of the scene panel to the top.
    Json scenes = Json::array();
    // Counts down with an unsigned index: for three scenes the body sees 2, 1 and 0, and the test
    // ends the loop before the index is used again. The scene created last therefore comes first,
    // with the highest sceneIndex.
    for (std::size_t i = sceneOrder.size(); i-- > 0;) {
      Json entry = Json::object();
      entry["sceneIndex"] = i;
      entry["sceneName"] = sceneOrder[i];
      scenes.push_back(std::move(entry));
    }
    out["scenes"] = std::move(scenes);
    return out;
  }

  Json getCurrentProgramScene(const RequestFields&) {
    Json out = Json::object();
    out["currentProgramSceneName"] = program;
    return out;
  }

  Json setCurrentProgramScene(const RequestFields& fields) {
    std::string name = scene(fields);
    // Choosing the scene that is already live succeeds but produces no event.
    if (program != name) {
      program = name;
      events.push_back({"CurrentProgramSceneChanged", kEventScenes, Json{{"sceneName", name}}});
    }
    return nullptr;
  }

  Json createScene(const RequestFields& fields) {
    std::string name = fields.string("sceneName");
    if (sources.count(name) != 0) {
      throw RequestFailure{kResourceAlreadyExists, "A source already exists by that scene name."};
    }
    addScene(name);
    events.push_back({"SceneCreated", kEventScenes, Json{{"sceneName", name}, {"isGroup", false}}});
    return nullptr;
  }

  Json getSceneItemList(const RequestFields& fields) {
    std::string sceneName = scene(fields);
    Json list = Json::array();
    std::size_t index = 0;
    for (const auto& entry : items[sceneName]) {
      // The source is always there: addItem refuses unknown names, and removeInput deletes the
      // items along with the input.
      const Source& source = sources[entry.sourceName];
      Json item = Json::object();
      // Exactly one of inputKind and isGroup is null, depending on whether the item shows a scene
      // or an input.
      item["inputKind"] = source.isScene ? Json(nullptr) : Json(source.input.kind);
      item["isGroup"] = source.isScene ? Json(false) : Json(nullptr);
      item["sceneItemEnabled"] = entry.enabled;
      item["sceneItemId"] = entry.sceneItemId;
      item["sceneItemIndex"] = index++;
      item["sceneItemLocked"] = false;
      item["sourceName"] = entry.sourceName;
      item["sourceType"] = source.isScene ? "OBS_SOURCE_TYPE_SCENE" : "OBS_SOURCE_TYPE_INPUT";
      list.push_back(std::move(item));
    }
    return Json{{"sceneItems", std::move(list)}};
  }

  // searchOffset picks among several items of one source. If items 1 and 3 show "Cam", offset 0
  // finds id 1, offset 1 and offset -1 both find id 3, and offset 2 fails with 600. Without the
  // field the first match is taken.
  Json getSceneItemId(const RequestFields& fields) {
    std::string sceneName = scene(fields);
    std::string sourceName = fields.string("sourceName");
    std::int64_t offset = 0;
    if (fields.contains("searchOffset")) {
      offset = static_cast<std::int64_t>(fields.number("searchOffset", -1));
    }
    const auto& list = items[sceneName];
    std::vector<const FakeSceneItem*> matches;
    for (const auto& entry : list) {
      if (entry.sourceName == sourceName) matches.push_back(&entry);
    }
    const FakeSceneItem* match = nullptr;
    if (offset == -1 && !matches.empty()) {
      match = matches.back();
    } else if (offset >= 0 && static_cast<std::size_t>(offset) < matches.size()) {
      match = matches[static_cast<std::size_t>(offset)];
    }
    if (match == nullptr) {
      throw RequestFailure{kResourceNotFound,
                           "No scene items were found in the specified scene by that name or "
                           "offset."};
    }
    return Json{{"sceneItemId", match->sceneItemId}};
  }

  Json getSceneItemEnabled(const RequestFields& fields) {
    std::string sceneName = scene(fields);
    return Json{{"sceneItemEnabled", item(sceneName, fields).enabled}};
  }

  // The item is looked up before the new value is read, so an unknown id is reported ahead of a
  // missing sceneItemEnabled. An event follows only when the value really changes.
  Json setSceneItemEnabled(const RequestFields& fields) {
    std::string sceneName = scene(fields);
    FakeSceneItem& entry = item(sceneName, fields);
    bool enabled = fields.boolean("sceneItemEnabled");
    if (entry.enabled != enabled) {
      entry.enabled = enabled;
      events.push_back({"SceneItemEnableStateChanged", kEventSceneItems,
                        Json{{"sceneName", sceneName},
                             {"sceneItemId", entry.sceneItemId},
                             {"sceneItemEnabled", enabled}}});
    }
    return nullptr;
  }

  Json getInputList(const RequestFields& fields) {
    std::string kind;
    // A null or missing inputKind lists every input, while an empty string is refused by string().
    if (fields.contains("inputKind")) kind = fields.string("inputKind");
    Json list = Json::array();
    for (const auto& name : inputOrder) {
      const FakeInput& entry = sources[name].input;
      // Compares the full kind with its version, so "color_source" does not find a
      // "color_source_v3" input.
      if (!kind.empty() && entry.kind != kind) continue;
      list.push_back(Json{{"inputKind", entry.kind},
                          {"inputName", name},
                          {"unversionedInputKind", unversionedKind(entry.kind)}});
    }
    return Json{{"inputs", std::move(list)}};
  }

  Json getInputSettings(const RequestFields& fields) {
    std::string name;
    Source& source = input(fields, name);
    return Json{{"inputSettings", source.input.settings}, {"inputKind", source.input.kind}};
  }

  // By default the new settings are laid over the old ones: {"a":1,"b":2} with {"b":3} gives
  // {"a":1,"b":3}, and with overlay false just {"b":3}. Only the top level is merged; a nested
  // object is replaced whole. Both fields are checked before anything is cleared, so a refused
  // request leaves the settings alone.
  Json setInputSettings(const RequestFields& fields) {
    std::string name;
    Source& source = input(fields, name);
    Json settings = fields.object("inputSettings", true);
    bool overlay = true;
    if (fields.contains("overlay")) overlay = fields.boolean("overlay");
    if (!overlay) source.input.settings = Json::object();
    for (const auto& [key, value] : settings.items()) source.input.settings[key] = value;
    return nullptr;
  }

  // All checks come before the first change, so a refused request leaves neither an input nor an
  // item behind. The name is tested before the kind: a taken name with an unknown kind gives 601,
  // not 605.
  Json createInput(const RequestFields& fields) {
    std::string sceneName = scene(fields);
    std::string name = fields.string("inputName");
    std::string kind = fields.string("inputKind");
    if (sources.count(name) != 0) {
      throw RequestFailure{kResourceAlreadyExists, "A source already exists by that input name."};
    }
    if (kInputKinds.count(kind) == 0) {
      throw RequestFailure{kInvalidInputKind,
                           "Your specified input kind is not supported by OBS. Check that your "
                           "specified kind is properly versioned and that any necessary plugins "
                           "are loaded."};
    }
    Json settings = Json::object();
    if (fields.contains("inputSettings")) settings = fields.object("inputSettings", true);
    bool enabled = true;
    if (fields.contains("sceneItemEnabled")) enabled = fields.boolean("sceneItemEnabled");
    addInput(name, kind, settings);
    std::int64_t id = addItem(sceneName, name, enabled);
    events.push_back({"InputCreated", kEventInputs,
                      Json{{"inputName", name},
                           {"inputKind", kind},
                           {"unversionedInputKind", unversionedKind(kind)},
                           {"inputSettings", settings},
                           {"defaultInputSettings", Json::object()}}});
    // The input is announced before its item, so a client knows the source when the item arrives.
    // The index is the last one, because addItem appends.
    events.push_back({"SceneItemCreated", kEventSceneItems,
                      Json{{"sceneName", sceneName},
                           {"sourceName", name},
                           {"sceneItemId", id},
                           {"sceneItemIndex", items[sceneName].size() - 1}}});
    return Json{{"sceneItemId", id}};
  }

  Json removeInput(const RequestFields& fields) {
    std::string name;
    // Called for its checks and for filling in name; the returned reference is not needed.
    input(fields, name);
    for (auto& [sceneName, list] : items) {
      // The items must go from every scene along with the input. A leftover item would make
      // getSceneItemList look up a missing source and create an empty one.
      std::erase_if(list, [&name](const FakeSceneItem& entry) { return entry.sourceName == name; });
    }
    sources.erase(name);
    std::erase(inputOrder, name);
    events.push_back({"InputRemoved", kEventInputs, Json{{"inputName", name}}});
    return nullptr;
  }
};

}  // namespace

std::vector<std::string> FakeObsState::requestTypes() const {
  std::vector<std::string> types;
  // A request without a requestType gives an empty string, so the positions match those in
  // requests.
  for (const auto& request : requests) types.push_back(request.value("requestType", ""));
  return types;
}

// Finds the first item of that source, or null for an unknown scene or source. The pointer leads
// into this snapshot and is valid only as long as the snapshot is.
const FakeSceneItem* FakeObsState::item(const std::string& scene, const std::string& source) const {
  auto found = sceneItems.find(scene);
  if (found == sceneItems.end()) return nullptr;
  for (const auto& entry : found->second) {
    if (entry.sourceName == source) return &entry;
  }
  return nullptr;
}

class FakeObsServer::Impl {
 public:
  class Session;

  // Opens the port before the thread starts, so clients can connect once the constructor returns,
  // and a port in use throws here, in the caller's thread.
  explicit Impl(FakeObsOptions options) : options_(std::move(options)), acceptor_(context_) {
    for (const auto& scene : options_.scenes) collection_.addScene(scene);
    Tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), options_.port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    // With port 0 the system picks a free port, so the real number has to be read back.
    port_ = acceptor_.local_endpoint().port();
    // Must come before run(), which would return at once if no work were waiting.
    doAccept();
    thread_ = std::thread([this] { context_.run(); });
  }

  ~Impl() {
    // Stops the loop without waiting for open connections. The join then makes sure that no
    // handler still uses the members when they are destroyed.
    context_.stop();
    if (thread_.joinable()) thread_.join();
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::uint16_t port() const { return port_; }

  // Set-up and switches (any thread).
  template <class Fn>
  auto locked(Fn fn) {
    // fn runs with the mutex held and its result is returned by value. The mutex is not recursive,
    // so fn must not call locked(), state() or waitFor(), nor anything that ends a session.
    std::lock_guard lock(mutex_);
    return fn();
  }

  void changed() { changed_.notify_all(); }

  FakeObsState state() const {
    std::lock_guard lock(mutex_);
    return stateLocked();
  }

  bool waitFor(const std::function<bool(const FakeObsState&)>& condition,
               std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Tests the condition at once and again after each wake-up, on a fresh copy of the state; the
    // result is false if it still fails at the timeout. The mutex is held meanwhile, so the
    // condition must look only at its argument and not call the server.
    return changed_.wait_for(lock, timeout, [&] { return condition(stateLocked()); });
  }

  void onEverySession(std::function<void(Session&)> action);

  // From here down to open_ the fields are guarded by mutex_ once the thread runs.
  Collection collection_;
  bool silent_ = false;
  std::chrono::milliseconds delay_{0};
  std::set<std::string> unanswered_;
  // By request type: the requestStatus to send, then the responseData, where null means none.
  std::map<std::string, std::pair<Json, Json>> canned_;
  std::string closeOnRequest_;
  bool dropOnRequest_ = false;
  std::vector<Json> identifies_;
  std::vector<Json> requests_;
  int accepted_ = 0;
  int open_ = 0;

  FakeObsOptions options_;
  net::io_context context_;

 private:
  // Expects the caller to hold mutex_. The result is a full copy, so it can be read after the lock
  // is gone.
  FakeObsState stateLocked() const {
    FakeObsState out;
    out.scenes = collection_.sceneOrder;
    out.currentProgramScene = collection_.program;
    out.sceneItems = collection_.items;
    for (const auto& name : collection_.inputOrder) {
      out.inputs[name] = collection_.sources.at(name).input;
    }
    out.identifies = identifies_;
    out.requests = requests_;
    out.connectionsAccepted = accepted_;
    out.connectionsOpen = open_;
    return out;
  }

  void doAccept();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  // Weak, so this list does not keep a finished connection alive. Dead entries are removed in
  // onEverySession.
  std::vector<std::weak_ptr<Session>> sessions_;  // server thread only
  std::thread thread_;

  friend class Session;
};

// One client connection, handled on the server thread.
class FakeObsServer::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Tcp::socket socket, Impl& server) : ws_(std::move(socket)), server_(server) {}

  void start() {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // The handler holds a shared pointer to the session, as do the later ones. A session therefore
    // lives as long as some operation is pending and goes away by itself afterwards.
    ws_.async_accept([self = shared_from_this()](beast::error_code ec) { self->onAccept(ec); });
  }

  void close(std::uint16_t code, std::string reason) {
    if (closing_ || ended_) return;
    // Set before the close frame is sent: from now on send() drops its text, no further message is
    // handled, and a second close() does nothing.
    closing_ = true;
    // A control frame holds at most 125 bytes, and the close code takes two of them.
    if (reason.size() > 123) reason.resize(123);  // the most a close frame carries
    websocket::close_reason frame;
    frame.code = code;
    frame.reason = reason;
    ws_.async_close(frame, [self = shared_from_this()](beast::error_code) { self->end(); });
  }

  // Cuts the TCP connection without a close frame, as in a crash. It also works while a close() is
  // still under way, since only ended_ stops it.
  void drop() {
    if (ended_) return;
    closing_ = true;
    beast::get_lowest_layer(ws_).close();
    end();
  }

  void send(std::string text) {
    if (closing_ || ended_) return;
    queue_.push_back(std::move(text));
    // The stream allows one write at a time. If one is running, its handler will take the new text
    // from the queue, which also keeps the messages in order.
    if (!writing_) doWrite();
  }

  void sendEvent(const Event& event) {
    // A client subscribed with 4 gets scene events, but for a scene item event 4 & 128 is 0 and
    // nothing is sent.
    if (!identified_ || (subscriptions_ & event.intent) == 0) return;
    Json d = Json::object();
    d["eventType"] = event.type;
    d["eventIntent"] = event.intent;
    if (event.data.is_object()) d["eventData"] = event.data;
    send(dump(Json{{"op", 5}, {"d", std::move(d)}}));
  }

 private:
  void onAccept(beast::error_code ec) {
    if (ec) return;
    // Counts the connection and reads the switch under one lock. A failed handshake returned above
    // and is never counted.
    bool silent = server_.locked([&] {
      ++server_.accepted_;
      ++server_.open_;
      return server_.silent_;
    });
    counted_ = true;
    server_.changed();
    // A test woken by changed() may post closeAll() right away. That work runs on this same thread
    // after this handler, so it already finds the session in the list.
    server_.sessions_.push_back(weak_from_this());
    if (!server_.options_.password.empty()) {
      // New for each connection, so a login answer recorded from one is of no use in another.
      salt_ = randomBase64(32);
      challenge_ = randomBase64(32);
    }
    // A silent server still reads and answers; it just never sends the Hello that a client waits
    // for.
    if (!silent) sendHello();
    doRead();
  }

  void sendHello() {
    Json d = Json::object();
    d["obsWebSocketVersion"] = kObsWebSocketVersion;
    // Taken from the options, whereas identify() compares with kServerRpcVersion. A test can thus
    // announce another version than the one accepted.
    d["rpcVersion"] = server_.options_.helloRpcVersion;
    if (!server_.options_.password.empty()) {
      d["authentication"] = Json{{"challenge", challenge_}, {"salt", salt_}};
    }
    // Op 0 is Hello, the first message of the protocol.
    send(dump(Json{{"op", 0}, {"d", std::move(d)}}));
  }

  void doRead() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    if (ec) return end();
    std::string text = beast::buffers_to_string(buffer_.data());
    // Without this the next message would be appended to the old one and both would be parsed
    // together.
    buffer_.consume(buffer_.size());
    if (!closing_) handle(text);
    // Handling the message may have closed or dropped the connection, and then no new read may
    // start.
    if (!closing_ && !ended_) doRead();
  }

  void doWrite() {
    writing_ = true;
    ws_.text(true);
    // The buffer only points at the text, so the entry stays at the front until the write is done.
    // Adding to the end of a deque does not move it.
    ws_.async_write(net::buffer(queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      self->writing_ = false;
                      if (ec) return;
                      self->queue_.pop_front();
                      if (!self->queue_.empty() && !self->closing_) self->doWrite();
                    });
  }

  void end() {
    // Reached from a failed read, a finished close and drop(), sometimes more than once for one
    // session; open_ must go down only once.
    if (ended_) return;
    ended_ = true;
    if (counted_) {
      server_.locked([&] { --server_.open_; });
      server_.changed();
    }
  }

  // Checks the envelope step by step and closes with the code of the first fault, so the order
  // decides what a client sees. Parsing marks only non-negative whole numbers as unsigned: an op
  // of -1, 1.0 or "1" closes with 4004.
  void handle(const std::string& text) {
    Json message;
    try {
      message = Json::parse(text);
    } catch (const Json::parse_error& e) {
      return close(kMessageDecodeError, std::string("Unable to decode JSON: ") + e.what());
    }
    if (!message.is_object() || !message.contains("op")) {
      return close(kMissingDataField, "Your request is missing an `op`.");
    }
    if (!message["op"].is_number_unsigned()) {
      return close(kInvalidDataFieldType, "Your `op` is not a number.");
    }
    auto op = message["op"].get<std::uint64_t>();
    if (!message.contains("d") || message["d"].is_null()) {
      return close(kMissingDataField, "Your payload is missing data (`d`).");
    }
    const Json& d = message["d"];
    if (!d.is_object()) {
      return close(kInvalidDataFieldType, "Your payload's data (`d`) is not an object.");
    }
    // Comes before the switch, so an unknown op from a client that has not identified closes with
    // 4007 and not 4006.
    if (!identified_ && op != 1) {
      return close(kNotIdentified,
                   "You attempted to send a non-Identify message while not identified.");
    }
    switch (op) {
      case 1:
        return identify(d);
      case 3:
        return reidentify(d);
      case 6:
        return request(d);
      default:
        return close(kUnknownOpCode, "Unknown OpCode: " + std::to_string(op));
    }
  }

  // A missing field keeps the current mask: everything for a first Identify, the earlier choice
  // for a Reidentify. A result of false means that the session is already closing and the caller
  // must return.
  bool readSubscriptions(const Json& d) {
    if (!d.contains("eventSubscriptions")) return true;
    if (!d["eventSubscriptions"].is_number_unsigned()) {
      close(kInvalidDataFieldType, "Your `eventSubscriptions` is not an unsigned number.");
      return false;
    }
    subscriptions_ = d["eventSubscriptions"].get<std::int64_t>();
    return true;
  }

  void identify(const Json& d) {
    // Recorded before any check, so tests can also look at an Identify that is refused.
    server_.locked([&] { server_.identifies_.push_back(d); });
    server_.changed();
    if (identified_) {
      return close(kAlreadyIdentified, "You are already Identified with the obs-websocket server.");
    }
    if (!server_.options_.password.empty()) {
      if (!d.contains("authentication")) {
        return close(kAuthenticationFailed,
                     "Your payload's data is missing an `authentication` string, however "
                     "authentication is required.");
      }
      // The login follows the protocol: hash password and salt, then hash that text together with
      // the challenge. The salt and challenge must be the ones sent in this session's Hello.
      std::string secret = sha256Base64(server_.options_.password + salt_);
      std::string expected = sha256Base64(secret + challenge_);
      if (!d["authentication"].is_string() || d["authentication"].get<std::string>() != expected) {
        return close(kAuthenticationFailed, "Authentication failed.");
      }
    }
    if (!d.contains("rpcVersion")) {
      return close(kMissingDataField, "Your payload's data is missing an `rpcVersion`.");
    }
    if (!d["rpcVersion"].is_number_unsigned()) {
      return close(kInvalidDataFieldType, "Your `rpcVersion` is not an unsigned number.");
    }
    if (d["rpcVersion"].get<std::int64_t>() != kServerRpcVersion) {
      return close(kUnsupportedRpcVersion,
                   "Your requested RPC version is not supported by this server.");
    }
    if (!readSubscriptions(d)) return;
    // Set only after every check has passed, since it opens the way for requests and events.
    identified_ = true;
    send(dump(Json{{"op", 2}, {"d", Json{{"negotiatedRpcVersion", kServerRpcVersion}}}}));
  }

  void reidentify(const Json& d) {
    if (!readSubscriptions(d)) return;
    send(dump(Json{{"op", 2}, {"d", Json{{"negotiatedRpcVersion", kServerRpcVersion}}}}));
  }

  void request(const Json& d) {
    // What to do is decided under the lock and carried out after it. Dropping the connection ends
    // in end(), which takes the same mutex and would block forever if it were still held.
    struct Decision {
      bool close = false;
      bool drop = false;
      bool answer = true;
      std::chrono::milliseconds delay{0};
      Json response;
      std::vector<Event> events;
    };
    std::string type = d.contains("requestType") && d["requestType"].is_string()
                           ? d["requestType"].get<std::string>()
                           : std::string();
    Decision decision = server_.locked([&] {
      Decision out;
      server_.requests_.push_back(d);
      // The request is already recorded; the close for the missing id follows once the lock is
      // released.
      if (!d.contains("requestId")) return out;
      // The switches are tested in a fixed order: close, no answer, canned response, collection. A
      // request caught by one of the first three never reaches the collection and changes nothing
      // there.
      if (!type.empty() && type == server_.closeOnRequest_) {
        out.close = true;
        out.drop = server_.dropOnRequest_;
        return out;
      }
      if (server_.unanswered_.count(type) != 0) {
        out.answer = false;
        return out;
      }
      out.delay = server_.delay_;
      Json result = Json::object();
      result["requestType"] = d.contains("requestType") ? d["requestType"] : Json("");
      result["requestId"] = d["requestId"];
      int code = kSuccess;
      std::string comment;
      Json data;
      const Json* requestData = d.contains("requestData") ? &d["requestData"] : nullptr;
      if (auto canned = server_.canned_.find(type); canned != server_.canned_.end()) {
        result["requestStatus"] = canned->second.first;
        if (!canned->second.second.is_null()) result["responseData"] = canned->second.second;
        out.response = Json{{"op", 7}, {"d", std::move(result)}};
        return out;
      }
      try {
        // Null is let through and treated like missing data; a string or an array is refused even
        // for requests that need no data.
        if (requestData != nullptr && !requestData->is_object() && !requestData->is_null()) {
          throw RequestFailure{kInvalidRequestFieldType, "Your request data is not an object."};
        }
        if (type.empty()) {
          throw RequestFailure{kMissingRequestType,
                               "Your request's `requestType` may not be empty."};
        }
        // The previous request moved this vector out, which leaves its contents unspecified, so it
        // is cleared before reuse.
        server_.collection_.events.clear();
        data = server_.collection_.process(type, RequestFields(requestData));
        out.events = std::move(server_.collection_.events);
      } catch (const RequestFailure& failure) {
        code = failure.code;
        comment = failure.comment;
      }
      Json status = Json::object();
      status["result"] = code == kSuccess;
      status["code"] = code;
      if (!comment.empty()) status["comment"] = comment;
      result["requestStatus"] = std::move(status);
      // Handlers with nothing to report return null, and then the response has no responseData
      // field.
      if (data.is_object()) result["responseData"] = std::move(data);
      out.response = Json{{"op", 7}, {"d", std::move(result)}};
      return out;
    });
    server_.changed();

    if (!d.contains("requestId")) {
      return close(kMissingDataField, "Your payload data is missing a `requestId`.");
    }
    if (decision.close) return decision.drop ? drop() : close(1001, "");
    if (!decision.answer) return;
    // Events go to every subscribed session, the sender included, and before the response. A
    // response delay does not hold them back: with 200 ms the event leaves at once and the
    // response 200 ms later.
    for (const Event& event : decision.events) {
      server_.onEverySession([&event](Session& session) { session.sendEvent(event); });
    }
    std::string text = dump(decision.response);
    if (decision.delay.count() <= 0) return send(std::move(text));
    // The handler holds the timer itself, as destroying it would cancel the wait. Further messages
    // are read in the meantime, and if the session closes first, send() drops the text.
    auto timer = std::make_shared<net::steady_timer>(server_.context_, decision.delay);
    timer->async_wait(
        [self = shared_from_this(), timer, text = std::move(text)](beast::error_code ec) mutable {
          if (!ec) self->send(std::move(text));
        });
  }

  websocket::stream<beast::tcp_stream> ws_;
  Impl& server_;
  beast::flat_buffer buffer_;
  // The front entry is the text being written while writing_ is true.
  std::deque<std::string> queue_;
  bool writing_ = false;
  bool closing_ = false;
  bool ended_ = false;
  bool counted_ = false;
  bool identified_ = false;
  std::int64_t subscriptions_ = kEventAll;
  std::string salt_;
  std::string challenge_;
};

void FakeObsServer::Impl::doAccept() {
  acceptor_.async_accept([this](beast::error_code ec, Tcp::socket socket) {
    if (ec) return;  // the acceptor closed
    std::make_shared<Session>(std::move(socket), *this)->start();
    // Each accept handles one connection, so the next has to be started here; new clients would
    // otherwise be left waiting.
    doAccept();
  });
}

void FakeObsServer::Impl::onEverySession(std::function<void(Session&)> action) {
  std::erase_if(sessions_, [](const auto& weak) { return weak.expired(); });
  // Works on a copy, so an action may touch sessions_ without upsetting the loop. Must be called
  // on the server thread.
  auto sessions = sessions_;
  for (const auto& weak : sessions) {
    if (auto session = weak.lock()) action(*session);
  }
}

FakeObsServer::FakeObsServer(FakeObsOptions options)
    : impl_(std::make_shared<Impl>(std::move(options))) {}

// When the last owner of impl_ goes, its destructor stops the loop and joins the server thread.
FakeObsServer::~FakeObsServer() = default;

std::uint16_t FakeObsServer::port() const {
  return impl_->port();
}

std::string FakeObsServer::url() const {
  return "ws://127.0.0.1:" + std::to_string(port());
}

// Meant for set-up: connected clients get no SceneCreated event. A name in use throws to the
// caller.
void FakeObsServer::addScene(const std::string& name) {
  impl_->locked([&] { impl_->collection_.addScene(name); });
  impl_->changed();
}

void FakeObsServer::addInput(const std::string& name, const std::string& kind, Json settings) {
  impl_->locked([&] { impl_->collection_.addInput(name, kind, std::move(settings)); });
  impl_->changed();
}

// Returns the new item's id, counted from 1 in each scene. An unknown scene or source throws, so
// both have to be added first.
std::int64_t FakeObsServer::addSceneItem(const std::string& scene, const std::string& source,
                                         bool enabled) {
  auto id = impl_->locked([&] { return impl_->collection_.addItem(scene, source, enabled); });
  impl_->changed();
  return id;
}

// Read once when a connection is accepted, so it affects later connections and not those already
// open.
void FakeObsServer::setSilent(bool silent) {
  impl_->locked([&] { impl_->silent_ = silent; });
}

// Delays responses to requests only, not Hello, Identified or events. Zero or less means an answer
// at once.
void FakeObsServer::setResponseDelay(std::chrono::milliseconds delay) {
  impl_->locked([&] { impl_->delay_ = delay; });
}

// Types add up over several calls. Such requests are still recorded, so a test can wait for their
// arrival.
void FakeObsServer::setUnanswered(const std::string& requestType) {
  impl_->locked([&] { impl_->unanswered_.insert(requestType); });
}

// Holds one type at a time, so a new call replaces the last and an empty string switches it off.
// With drop the connection breaks without a close frame; otherwise it closes with 1001.
void FakeObsServer::setCloseOnRequest(const std::string& requestType, bool drop) {
  impl_->locked([&] {
    impl_->closeOnRequest_ = requestType;
    impl_->dropOnRequest_ = drop;
  });
}

// Replaces the real handling of that type: the status is sent just as given and the collection
// stays untouched. Null as responseData leaves the field out.
void FakeObsServer::setCannedResponse(const std::string& requestType, Json requestStatus,
                                      Json responseData) {
  impl_->locked([&] {
    impl_->canned_[requestType] = {std::move(requestStatus), std::move(responseData)};
  });
}

void FakeObsServer::closeAll(std::uint16_t code, const std::string& reason) {
  // Posted because sessions belong to the server thread. The call returns before anything is
  // closed, so a test should wait for connectionsOpen to fall. The plain pointer holds because the
  // destructor of Impl stops the loop first, and reason is copied for the later run.
  net::post(impl_->context_, [impl = impl_.get(), code, reason] {
    impl->onEverySession([&](Impl::Session& session) { session.close(code, reason); });
  });
}

void FakeObsServer::dropAll() {
  net::post(impl_->context_, [impl = impl_.get()] {
    impl->onEverySession([](Impl::Session& session) { session.drop(); });
  });
}

// Sends the text unchanged, even to clients that have not identified, so it may be malformed JSON
// or an event of the test's own making.
void FakeObsServer::sendToAll(const std::string& rawText) {
  net::post(impl_->context_, [impl = impl_.get(), rawText] {
    impl->onEverySession([&](Impl::Session& session) { session.send(rawText); });
  });
}

FakeObsState FakeObsServer::state() const {
  return impl_->state();
}

bool FakeObsServer::waitFor(const std::function<bool(const FakeObsState&)>& condition,
                            std::chrono::milliseconds timeout) const {
  return impl_->waitFor(condition, timeout);
}

}  // namespace kavro::fakes
