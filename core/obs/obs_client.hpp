#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/common/json.hpp"
#include "core/obs/obs_status.hpp"
#include "core/runtime/scheduler.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace kavro::obs {

// A failed operation's text: one of the fixed sentences in `text`, OBS's own comment, or the
// WebSocket layer's refusal of a URL.
struct Failure {
  std::string message;
  // OBS's request status code when OBS refused the request, kAuthenticationFailed when it
  // refused the password, kNotBrowserSource; else 0.
  int code = 0;
};

// OBS's answer to a request for an input kind it does not have (a build without the browser
// source).
inline constexpr int kInvalidInputKind = 605;
// The close code with which OBS ends an identification whose password is wrong or missing.
inline constexpr int kAuthenticationFailed = 4009;
// Not OBS's: `ensureBrowserSource` found an input of that name that is no browser source and
// left it alone.
inline constexpr int kNotBrowserSource = -1;
inline constexpr std::string_view kBrowserSourceKind = "browser_source";

// The outcome of an operation: its value, or the text of its failure.
template <class T = std::monostate>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Failure failure)                        // NOLINT: implicit by design
      : error_(std::move(failure.message)), errorCode_(failure.code) {}

  [[nodiscard]] bool ok() const { return value_.has_value(); }
  [[nodiscard]] const T& value() const { return *value_; }
  [[nodiscard]] T& value() { return *value_; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] int errorCode() const { return errorCode_; }

 private:
  std::optional<T> value_;
  std::string error_;
  int errorCode_ = 0;
};

// Receives an operation's outcome. It always runs later as a task of the core thread (posted
// through the scheduler), never inside the call that started the operation.
template <class T = std::monostate>
using Completion = std::function<void(Result<T>)>;

// What `ensureBrowserSource` sets up.
struct BrowserSourceOptions {
  std::string sceneName;
  std::string sourceName;
  std::string url;
  int width = 1920;
  int height = 1080;
  // The page's sound goes to OBS's mixer (so the stream hears the overlay's sounds).
  bool routeAudio = false;
  // The source's audio monitoring ("OBS_MONITORING_TYPE_…"); empty leaves it as it is.
  std::string monitorType;
};

struct ObsClientOptions {
  // How long a connect attempt may take, from opening the socket to OBS's Identified.
  std::int64_t identifyTimeoutMs = 8000;
  // Larger incoming messages end the connection (a scene list is a few KiB).
  std::size_t maxMessageBytes = std::size_t{4} * 1024 * 1024;
};

// The browser source settings given to CreateInput and SetInputSettings.
Json browserSourceSettings(const BrowserSourceOptions& options);

// Client of OBS Studio's WebSocket server (obs-websocket protocol 5, plain ws://).
//
// Everything runs on the core thread: the socket lives on `context` (which that thread runs),
// timers and completions go through `scheduler`. Create, call and destroy the client on that
// thread only, and destroy it before the io_context. Destroying it drops the connection and
// outstanding completions without calling them.
class ObsClient {
 public:
  using Listener = std::function<void(const ObsStatus&)>;
  using Unsubscribe = std::function<void()>;

  ObsClient(boost::asio::io_context& context, runtime::Scheduler& scheduler,
            ObsClientOptions options = {});
  ~ObsClient();
  ObsClient(const ObsClient&) = delete;
  ObsClient& operator=(const ObsClient&) = delete;

  [[nodiscard]] const ObsStatus& status() const;

  // Calls the listener at once with the current status and then, synchronously, after every
  // change, in subscription order. The returned function removes it (safe to call late).
  Unsubscribe subscribe(Listener listener);

  // Drops any current connection, connects to `url`, identifies (authenticating with `password`
  // when OBS asks), then lists the scenes. Fails with the first failure of the attempt.
  void connect(std::string_view url, std::string_view password, Completion<> done = {});

  // Fails pending requests with "OBS disconnected.", closes the socket and resets the status to
  // `message` with no scenes. Never fails.
  void disconnect(std::string_view message = text::kDisconnected);

  // Lists OBS's scenes and keeps their names in the status.
  void refreshScenes(Completion<std::vector<std::string>> done = {});

  // Switches OBS's program scene.
  void setCurrentScene(std::string_view sceneName, Completion<> done = {});

  // Shows or hides the scene item of `sourceName` in `sceneName`.
  void setSourceVisible(std::string_view sceneName, std::string_view sourceName, bool visible,
                        Completion<> done = {});

  // Makes sure a visible browser source named `sourceName` shows `url` in `sceneName`, updating
  // the one in the scene or creating it. Completes with "updated" or "created". An input of that
  // name in the scene that is not a browser source is left alone: kNotBrowserSource.
  void ensureBrowserSource(const BrowserSourceOptions& options, Completion<std::string> done = {});

  // Sends one request; completes with its response data (an empty object when OBS sent none).
  // A null `requestData` leaves the field out.
  void request(std::string_view requestType, Json requestData = nullptr,
               Completion<Json> done = {});

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kavro::obs
