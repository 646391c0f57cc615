#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/common/json.hpp"

namespace kavro::fakes {

// A scene item: one use of a source in a scene.
struct FakeSceneItem {
  std::int64_t sceneItemId = 0;
  std::string sourceName;
  bool enabled = true;
};

struct FakeInput {
  std::string kind;
  Json settings = Json::object();
};

// A copy of the fake's state, taken under its lock.
struct FakeObsState {
  std::vector<std::string> scenes;  // in the order of OBS's scene list panel, top first
  std::string currentProgramScene;
  std::map<std::string, std::vector<FakeSceneItem>> sceneItems;  // by scene name
  std::map<std::string, FakeInput> inputs;                       // by input name
  std::vector<Json> identifies;  // the `d` of every Identify received
  std::vector<Json> requests;    // the `d` of every Request received, in arrival order
  int connectionsAccepted = 0;   // WebSocket handshakes completed
  int connectionsOpen = 0;

  // The request types received, in order.
  [[nodiscard]] std::vector<std::string> requestTypes() const;
  [[nodiscard]] const FakeSceneItem* item(const std::string& scene,
                                          const std::string& source) const;
};

struct FakeObsOptions {
  std::string password;  // empty: OBS without authentication
  std::int64_t helloRpcVersion = 1;
  std::uint16_t port = 0;                    // 0: an ephemeral port
  std::vector<std::string> scenes{"Scene"};  // a fresh OBS has one scene called "Scene"
};

// An OBS Studio 29 with obs-websocket 5 as far as its WebSocket server goes: Hello (with salt
// and challenge when a password is set), Identify with the real authentication check (close
// code 4009), Identified, and the scene, scene item and input requests with OBS's status codes,
// comments and response shapes; requests it does not know answer 204. It also sends the events
// OBS would for the changes it makes.
//
// It runs on its own thread and io_context, listens on 127.0.0.1, and may be set up and
// inspected from any thread.
class FakeObsServer {
 public:
  explicit FakeObsServer(FakeObsOptions options = {});
  ~FakeObsServer();
  FakeObsServer(const FakeObsServer&) = delete;
  FakeObsServer& operator=(const FakeObsServer&) = delete;

  [[nodiscard]] std::uint16_t port() const;
  // "ws://127.0.0.1:<port>"
  [[nodiscard]] std::string url() const;

  // Scene collection set-up.
  void addScene(const std::string& name);
  void addInput(const std::string& name, const std::string& kind, Json settings = Json::object());
  // Adds a scene item of an existing source; returns its id.
  std::int64_t addSceneItem(const std::string& scene, const std::string& source,
                            bool enabled = true);

  // Misbehaviour switches.
  // Accept sockets but never send Hello.
  void setSilent(bool silent);
  // Delay every response by this long.
  void setResponseDelay(std::chrono::milliseconds delay);
  // Never answer requests of this type (they stay pending at the client).
  void setUnanswered(const std::string& requestType);
  // When a request of this type arrives, end the connection without answering: with a close
  // frame (code 1001, as OBS does when it quits), or by dropping the TCP connection.
  void setCloseOnRequest(const std::string& requestType, bool drop = false);

  // Answer requests of this type with the given requestStatus and responseData (null: none)
  // instead of running them, to imitate answers the real server rarely gives.
  void setCannedResponse(const std::string& requestType, Json requestStatus,
                         Json responseData = nullptr);

  // Actions on every open connection.
  void closeAll(std::uint16_t code = 1001, const std::string& reason = {});
  void dropAll();
  void sendToAll(const std::string& rawText);

  [[nodiscard]] FakeObsState state() const;
  // Waits until `condition` holds for the state (checked after every change); false on timeout.
  bool waitFor(const std::function<bool(const FakeObsState&)>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kavro::fakes
