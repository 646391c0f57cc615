/*
 * Speaks the obs-websocket protocol as a client: it answers OBS's Hello with Identify, then sends
 * requests and matches responses to them by id. ObsClient forwards to Impl, whose send stores a
 * continuation in pending_ and writes the request; onWsMessage later finds that continuation and
 * runs it. Operations of several requests are chains of such continuations, and the last one
 * passes its result to deliver, which posts it to the caller through the scheduler. attempt_
 * tracks the connect call, and status changes go through update, which tells the listeners.
 * Requests need an open socket and otherwise fail at once.
 */
#include "core/obs/obs_client.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <utility>

#include "core/common/json_parse.hpp"
#include "core/common/text.hpp"
#include "core/common/uuid.hpp"
#include "core/common/value.hpp"
#include "core/obs/detail/ws_connection.hpp"
#include "core/obs/obs_auth.hpp"

namespace kavro::obs {
namespace {

// The only obs-websocket RPC version this client speaks.
constexpr std::int64_t kRpcVersion = 1;

constexpr int kOpHello = 0;
constexpr int kOpIdentify = 1;
constexpr int kOpIdentified = 2;
constexpr int kOpRequest = 6;
constexpr int kOpRequestResponse = 7;

// Internal continuations run synchronously when the response is handled, as promise reactions
// would right after a socket message; only the caller's completion is posted.
using Step = std::function<void(Result<Json>)>;

// The replace handler writes U+FFFD for invalid UTF-8; the default handler would throw out of send
// for a badly encoded scene or source name.
std::string dumpJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Failure failure(std::string_view message) {
  return Failure{std::string(message)};
}

// The scene item id of a GetSceneItemId response as a number; NaN when it is none.
double sceneItemIdOf(const Json& response) {
  return common::numberField(response, "sceneItemId", std::nan(""));
}

}  // namespace

// Used both to create a source and to overwrite one, so the two paths give it the same settings.
// With shutdown false the page stays loaded while the source is not showing, and
// restart_when_active refreshes it when its scene becomes active.
Json browserSourceSettings(const BrowserSourceOptions& options) {
  Json settings = Json::object();
  settings["url"] = options.url;
  settings["width"] = options.width;
  settings["height"] = options.height;
  settings["fps"] = 30;
  settings["reroute_audio"] = options.routeAudio;
  settings["shutdown"] = false;
  settings["restart_when_active"] = true;
  return settings;
}

// Must be owned by a shared_ptr: connect and subscribe hand out weak_from_this(), which would
// otherwise be empty, so socket events, the identify timeout and unsubscribing would reach
// nothing.
class ObsClient::Impl final : public detail::WsEvents,
                              public std::enable_shared_from_this<ObsClient::Impl> {
 public:
  Impl(boost::asio::io_context& context, runtime::Scheduler& scheduler, ObsClientOptions options)
      : context_(context), scheduler_(scheduler), options_(options) {}

  ~Impl() override { shutdown(); }

  // Posts even a failure found synchronously, such as a request without a socket, so the caller is
  // not called back inside its own call. The task captures the completion and the result, not this
  // object. An empty completion, the public methods' default argument, is skipped.
  template <class T>
  void deliver(const Completion<T>& done, Result<T> result) {
    if (!done) return;
    scheduler_.post([done, result = std::move(result)]() mutable { done(std::move(result)); });
  }

  [[nodiscard]] const ObsStatus& status() const { return status_; }

  // Ids count up from 1 and are not reused, so a second unsubscribe erases nothing and cannot hit
  // a later listener. The returned function holds a weak reference and does nothing once Impl is
  // gone.
  Unsubscribe subscribe(Listener listener) {
    std::uint64_t id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    ObsStatus current = status_;
    listeners_.back().second(current);
    return [weak = weak_from_this(), id] {
      if (auto self = weak.lock()) {
        std::erase_if(self->listeners_, [id](const auto& entry) { return entry.first == id; });
      }
    };
  }

  // The old connection is dropped first, even when the new URL then proves unusable; listeners see
  // connecting and then disconnected. Passing kConnecting to disconnect keeps the "disconnected"
  // sentence from showing between two connections. An earlier attempt that is still open fails
  // with kCutOff.
  void connect(std::string_view url, std::string_view password, Completion<> done) {
    disconnect(text::kConnecting);
    update([](ObsStatus& s) {
      s.connecting = true;
      s.connected = false;
      s.message = text::kConnecting;
    });

    detail::ParsedWsUrl parsed = detail::parseWsUrl(url);
    if (!parsed.address) {
      update([](ObsStatus& s) {
        s.connecting = false;
        s.connected = false;
        s.message = text::kDisconnected;
      });
      deliver(done, Result<>(Failure{parsed.error}));
      return;
    }

    auto attempt = std::make_shared<Attempt>();
    attempt->password = std::string(password);
    attempt->done = std::move(done);
    attempt_ = attempt;
    socket_ = detail::WsConnection::create(context_, std::move(*parsed.address),
                                           options_.maxMessageBytes, weak_from_this());
    // Weak references: a settled attempt (and its caller's completion) is not kept alive by a
    // timer that can no longer run.
    attempt->timer = scheduler_.callAfter(
        options_.identifyTimeoutMs,
        [weakSelf = weak_from_this(), weakAttempt = std::weak_ptr<Attempt>(attempt)] {
          auto self = weakSelf.lock();
          auto pendingAttempt = weakAttempt.lock();
          if (self && pendingAttempt) self->onIdentifyTimeout(pendingAttempt);
        });
    // Started last, once attempt_, socket_ and the timer are in place, because socket events are
    // checked against socket_ and settle attempt_.
    socket_->start();
  }

  void disconnect(std::string_view message) {
    // The socket is forgotten before the pending requests hear of it, so that a continuation
    // that sends another request finds the client not connected.
    dropSocket();
    if (attempt_) {
      failAttempt(*attempt_, text::kCutOff);
      attempt_.reset();
    }
    // This also covers a connect that is identified but still waits for its scenes: its attempt is
    // settled, and its completion now sits in the pending GetSceneList step.
    failPending(text::kCutOff);
    std::string next(message);
    update([&next](ObsStatus& s) {
      s.connected = false;
      s.connecting = false;
      s.message = next;
      s.scenes.clear();
    });
  }

  // Gives step one outcome: the response data, OBS's refusal or a local failure, unless shutdown
  // discards it. With no open socket or no id, step runs before send returns, so code in this
  // class must be ready for a synchronous failure.
  void send(std::string_view requestType, Json requestData, Step step) {
    if (!socket_ || !socket_->isOpen()) return step(failure(text::kNotConnected));
    std::string id;
    try {
      id = common::randomUuid();
    } catch (const std::exception& e) {
      return step(Failure{e.what()});
    }
    Json data = Json::object();
    data["requestType"] = std::string(requestType);
    data["requestId"] = id;
    if (!requestData.is_null()) data["requestData"] = std::move(requestData);
    Json message = Json::object();
    message["op"] = kOpRequest;
    message["d"] = std::move(data);
    // Registered before writing, so that a response or a cut-off can find the entry. If the write
    // fails, extract takes it back; an empty node means the step was already taken out elsewhere,
    // and it is not run again.
    pending_.emplace(id, std::move(step));
    if (!socket_->send(dumpJson(message))) {
      auto node = pending_.extract(id);
      if (!node.empty()) node.mapped()(failure(text::kNotConnected));
    }
  }

  // A successful response without a scenes array counts as an empty listing, not a failure, and
  // the status then says kConnectedNoScenes. Entries whose name reads as empty are skipped: three
  // scenes, one of them unnamed, give two names. A failed request leaves the status as it was.
  void refreshScenes(std::function<void(Result<std::vector<std::string>>)> next) {
    send("GetSceneList", nullptr, [this, next = std::move(next)](const Result<Json>& response) {
      if (!response.ok()) return next(Failure{response.error()});
      std::vector<std::string> names;
      if (const Json* scenes = common::field(response.value(), "scenes");
          scenes && scenes->is_array()) {
        for (const Json& scene : *scenes) {
          std::string name = common::textField(scene, "sceneName");
          if (!name.empty()) names.push_back(std::move(name));
        }
      }
      // names is copied into the status before it is moved to next; the other order would publish
      // a moved-from list.
      update([&names](ObsStatus& s) {
        s.scenes = names;
        s.message = names.empty() ? text::kConnectedNoScenes : text::kConnected;
      });
      next(std::move(names));
    });
  }

  void setCurrentScene(const std::string& scene, std::function<void(Result<>)> next) {
    Json data = Json::object();
    data["sceneName"] = scene;
    send("SetCurrentProgramScene", std::move(data),
         [this, scene, next = std::move(next)](const Result<Json>& response) {
           if (!response.ok()) return next(Failure{response.error()});
           update([&scene](ObsStatus& s) { s.message = text::switchedScene(scene); });
           next(std::monostate{});
         });
  }

  // OBS addresses a scene item by its numeric id, so the name is looked up first and the id goes
  // into a second request. When the lookup fails or gives no finite id, nothing has been changed
  // in OBS.
  void setSourceVisible(const std::string& scene, const std::string& source, bool visible,
                        std::function<void(Result<>)> next) {
    Json lookup = Json::object();
    lookup["sceneName"] = scene;
    lookup["sourceName"] = source;
    send("GetSceneItemId", std::move(lookup),
         [this, scene, source, visible, next = std::move(next)](const Result<Json>& found) {
           if (!found.ok()) return next(Failure{found.error()});
           double itemId = sceneItemIdOf(found.value());
           if (!std::isfinite(itemId)) return next(failure(text::kSourceNotInScene));
           send("SetSceneItemEnabled", enableData(scene, itemId, visible),
                [this, scene, source, visible, next](const Result<Json>& response) {
                  if (!response.ok()) return next(Failure{response.error()});
                  update([&](ObsStatus& s) {
                    s.message =
                        visible ? text::shownSource(source, scene) : text::hidSource(source, scene);
                  });
                  next(std::monostate{});
                });
         });
  }

  // Looks the source up, then either checks and overwrites it or creates it. Both branches meet in
  // afterWrite, which looks the item up again and enables it. The result of the first lookup, kept
  // in exists, picks the branch and later the word "updated" or "created". Names that trim to
  // nothing are refused before any request; others are sent as given, untrimmed.
  void ensureBrowserSource(const BrowserSourceOptions& options,
                           std::function<void(Result<std::string>)> next) {
    if (common::trim(options.sceneName).empty()) return next(failure(text::kChooseScene));
    if (common::trim(options.sourceName).empty()) return next(failure(text::kChooseSource));
    Json settings = browserSourceSettings(options);
    std::string scene = options.sceneName;
    std::string source = options.sourceName;
    std::string monitorType = options.monitorType;

    Json lookup = Json::object();
    lookup["sceneName"] = scene;
    lookup["sourceName"] = source;
    // Any answer to the lookup means the source is in the scene; any failure means it is not.
    send("GetSceneItemId", lookup,
         [this, scene, source, settings, lookup, monitorType,
          next = std::move(next)](const Result<Json>& found) {
           // When the lookup failed because the connection was cut, the create branch still runs,
           // but its CreateInput then fails with kNotConnected and ends the chain.
           bool exists = found.ok();
           auto afterWrite = [this, scene, source, lookup, exists, monitorType,
                              next](const Result<Json>& written) {
             // The code is passed on so that the caller can tell a CreateInput refused with 605
             // (kInvalidInputKind) from other failures.
             if (!written.ok()) return next(Failure{written.error(), written.errorCode()});
             if (!monitorType.empty()) {
               // Monitoring is a comfort: an OBS that refuses it still has a working source.
               Json monitor = Json::object();
               monitor["inputName"] = source;
               monitor["monitorType"] = monitorType;
               send("SetInputAudioMonitorType", std::move(monitor), [](const Result<Json>&) {});
             }
             // A source that had to be created has no known id yet, so it is asked for after the
             // write. An updated source may have been hidden, which is why it is enabled as well.
             send("GetSceneItemId", lookup,
                  [this, scene, source, exists, next](const Result<Json>& again) {
                    if (!again.ok()) return next(Failure{again.error()});
                    auto finish = [this, scene, source, exists, next] {
                      update([&](ObsStatus& s) {
                        s.message = exists ? text::updatedSource(source, scene)
                                           : text::createdSource(source, scene);
                      });
                      next(std::string(exists ? "updated" : "created"));
                    };
                    double itemId = sceneItemIdOf(again.value());
                    // The write has already succeeded, so a missing id only skips the enabling and
                    // still counts as success.
                    if (!std::isfinite(itemId)) return finish();
                    send("SetSceneItemEnabled", enableData(scene, itemId, true),
                         [next, finish](const Result<Json>& enabled) {
                           if (!enabled.ok()) return next(Failure{enabled.error()});
                           finish();
                         });
                  });
           };
           if (exists) {
             // Only a browser source is ours to overwrite: the name may be the creator's colour
             // source, image or camera, whose settings and size would be lost.
             Json input = Json::object();
             input["inputName"] = source;
             send("GetInputSettings", std::move(input),
                  [this, source, settings, afterWrite, next](const Result<Json>& current) {
                    if (!current.ok()) return next(Failure{current.error(), current.errorCode()});
                    std::string kind = common::textField(current.value(), "inputKind");
                    // An answer without a kind reads as an empty string and is refused as well.
                    if (kind != kBrowserSourceKind) {
                      return next(Failure{text::notBrowserSource(source, kind), kNotBrowserSource});
                    }
                    Json data = Json::object();
                    data["inputName"] = source;
                    data["inputSettings"] = settings;
                    // Lays these settings over the existing ones, so settings not named here keep
                    // their values; false would first reset the input to its defaults.
                    data["overlay"] = true;
                    send("SetInputSettings", std::move(data), afterWrite);
                  });
           } else {
             Json data = Json::object();
             data["sceneName"] = scene;
             data["inputName"] = source;
             data["inputKind"] = std::string(kBrowserSourceKind);
             data["inputSettings"] = settings;
             data["sceneItemEnabled"] = true;
             send("CreateInput", std::move(data), afterWrite);
           }
         });
  }

  // WsEvents --------------------------------------------------------------------------------

  void onWsOpen(detail::WsConnection&) override {
    // Nothing is sent: OBS speaks first with Hello.
  }

  void onWsMessage(detail::WsConnection& connection, std::string message) override {
    if (&connection != socket_.get()) return;
    // Refused before anything is built from it: a deep enough frame would exhaust the stack.
    common::ParsedJson read = common::parseJsonLimited(message);
    if (!read.ok()) {
      return unreadable(read.tooDeep ? text::kTooDeepMessage : text::kUnreadableMessage);
    }
    const Json& parsed = *read.value;
    if (!parsed.is_object()) return;  // carries no opcode: nothing to handle
    const Json* op = common::field(parsed, "op");
    if (op == nullptr || !op->is_number()) return;
    static const Json kEmpty = Json::object();
    const Json* d = common::field(parsed, "d");
    const Json& data = d != nullptr && d->is_object() ? *d : kEmpty;
    // Read as a double so that any JSON number can be compared without a narrowing conversion: 7
    // and 7.0 match kOpRequestResponse, 7.5 matches nothing.
    double code = op->get<double>();
    if (code == kOpHello) {
      handleHello(data);
    } else if (code == kOpIdentified) {
      handleIdentified();
    } else if (code == kOpRequestResponse) {
      handleResponse(data);
    }
    // Events, batch replies and anything else are read and ignored.
  }

  void onWsEnd(detail::WsConnection& connection, bool abnormal, int closeCode) override {
    if (&connection != socket_.get()) return;  // a replaced or dropped socket changes nothing
    // Both members are emptied before anyone is told, so a listener or continuation that sends a
    // request finds the client not connected.
    std::shared_ptr<Attempt> attempt = std::move(attempt_);
    socket_.reset();
    if (attempt) {
      // The order picks the reason, since failAttempt keeps only the first: an abnormal end gives
      // kCouldNotConnect, a close with 4009 the refused password, any other close
      // kClosedBeforeConnecting. An attempt already settled by Identified or by the timeout
      // ignores all three.
      if (abnormal) failAttempt(*attempt, text::kCouldNotConnect);
      if (closeCode == kAuthenticationFailed) {
        failAttempt(*attempt, Failure{std::string(text::kPasswordRefused), kAuthenticationFailed});
      }
      failAttempt(*attempt, text::kClosedBeforeConnecting);
    }
    // The scene names went with OBS: buttons for them would only fail.
    update([](ObsStatus& s) {
      s.connected = false;
      s.connecting = false;
      s.message = text::kDisconnected;
      s.scenes.clear();
    });
    failPending(text::kCutOff);
  }

  // Unlike disconnect, this tells nobody: pending steps, the attempt and the listeners are
  // discarded without being run. Clearing pending_ matters because its steps hold raw pointers to
  // this object. A second call, from ~Impl, finds nothing left to do.
  void shutdown() {
    dropSocket();
    if (attempt_) attempt_->timer.cancel();
    attempt_.reset();
    pending_.clear();
    listeners_.clear();
  }

 private:
  // One connect call: its password, its timer and its single outcome.
  struct Attempt {
    std::string password;
    Completion<> done;
    runtime::Timer timer;
    // Set once the attempt has failed or OBS has identified the client. In the second case done is
    // still to be called, by the scene listing.
    bool settled = false;
  };

  // itemId must be finite; the callers check this first.
  static Json enableData(const std::string& scene, double itemId, bool enabled) {
    Json data = Json::object();
    data["sceneName"] = scene;
    data["sceneItemId"] = common::numberJson(itemId);
    data["sceneItemEnabled"] = enabled;
    return data;
  }

  // status_ is replaced before the listeners run, so status() called from one already gives the
  // new value. Walking a copy keeps the loop valid when a listener changes listeners_. The check
  // skips a listener removed by an earlier one; a listener added meanwhile is not in the copy, but
  // subscribe has already called it.
  void update(const std::function<void(ObsStatus&)>& change) {
    ObsStatus next = status_;
    change(next);
    status_ = next;
    // Listeners may subscribe, unsubscribe or call the client while being told.
    auto snapshot = listeners_;
    for (const auto& [id, listener] : snapshot) {
      bool stillSubscribed =
          std::any_of(listeners_.begin(), listeners_.end(),
                      [id = id](const auto& entry) { return entry.first == id; });
      if (stillSubscribed) listener(next);
    }
  }

  // socket_ is null before close is called, so an event the old connection still reports fails the
  // identity check in onWsMessage and onWsEnd.
  void dropSocket() {
    if (!socket_) return;
    std::shared_ptr<detail::WsConnection> socket = std::move(socket_);
    socket->detach();
    socket->close();
  }

  // Takes the whole map out first: a step may call send, and its new request then goes into the
  // fresh map, not into the one being walked.
  void failPending(std::string_view message) {
    auto pending = std::exchange(pending_, {});
    for (auto& [id, step] : pending) step(failure(message));
  }

  // Only the first outcome of an attempt counts.
  void failAttempt(Attempt& attempt, std::string_view message) {
    failAttempt(attempt, failure(message));
  }
  void failAttempt(Attempt& attempt, Failure reason) {
    if (attempt.settled) return;
    attempt.settled = true;
    attempt.timer.cancel();
    deliver(attempt.done, Result<>(std::move(reason)));
  }

  // The failure is recorded before the close, so the reason onWsEnd finds afterwards comes second
  // and is ignored. The socket is closed only while this attempt is the current one, since a later
  // connect may have replaced both.
  void onIdentifyTimeout(const std::shared_ptr<Attempt>& attempt) {
    if (attempt->settled) return;
    failAttempt(*attempt, text::kTimedOut);
    if (attempt == attempt_ && socket_) socket_->close();
  }

  // An unreadable message fails the attempt (when it is still open) and ends the connection.
  void unreadable(std::string_view message) {
    // After identification the attempt is already settled, so only the close takes effect, and
    // requests still pending fail when onWsEnd runs.
    if (attempt_) failAttempt(*attempt_, message);
    if (socket_) socket_->close();
  }

  void handleHello(const Json& data) {
    // A Hello after identification would be a protocol fault of the server: not answered.
    if (!attempt_ || attempt_->settled) return;
    std::int64_t offered = 0;
    if (const Json* rpc = common::field(data, "rpcVersion"); rpc && rpc->is_number_integer()) {
      offered = rpc->get<std::int64_t>();
    }
    Json identify = Json::object();
    // An offer of 3 gives min(1, 3) = 1; an absent, non-integer, zero or negative offer falls back
    // to 1.
    identify["rpcVersion"] = offered > 0 ? std::min(kRpcVersion, offered) : kRpcVersion;
    // OBS includes this object only when it wants a password. Without it Identify carries no
    // authentication field and the given password goes unused.
    if (const Json* auth = common::field(data, "authentication"); auth && auth->is_object()) {
      try {
        identify["authentication"] =
            authenticationString(attempt_->password, common::textField(*auth, "salt"),
                                 common::textField(*auth, "challenge"));
      } catch (const std::exception& e) {
        return unreadable(e.what());
      }
    }
    Json message = Json::object();
    message["op"] = kOpIdentify;
    message["d"] = std::move(identify);
    socket_->send(dumpJson(message));
  }

  // Settling first means that neither the timer nor a later close can fail the attempt; done then
  // travels with the scene listing. If the connection ends before the list arrives, failPending
  // runs that step and done receives kCutOff. attempt_ stays set but settled, so a repeated
  // Identified is ignored.
  void handleIdentified() {
    std::shared_ptr<Attempt> attempt = attempt_;
    if (!attempt || attempt->settled) return;
    attempt->settled = true;
    attempt->timer.cancel();
    update([](ObsStatus& s) {
      s.connected = true;
      s.connecting = false;
      s.message = text::kConnected;
    });
    // The scene listing completes the connect, though its failure leaves the status connected.
    refreshScenes([this, done = attempt->done](const Result<std::vector<std::string>>& listed) {
      deliver(done, listed.ok() ? Result<>(std::monostate{}) : Result<>(Failure{listed.error()}));
    });
  }

  void handleResponse(const Json& data) {
    const Json* id = common::field(data, "requestId");
    if (id == nullptr || !id->is_string()) return;
    // The entry is removed before its step runs, so a repeated response finds nothing and the step
    // is free to send further requests.
    auto node = pending_.extract(id->get<std::string>());
    if (node.empty()) return;  // not ours (or already cut off)
    Step step = std::move(node.mapped());
    const Json* status = common::field(data, "requestStatus");
    const Json* result = status != nullptr ? common::field(*status, "result") : nullptr;
    // Only a boolean true counts as success; a missing requestStatus or a result of another type
    // is handled as a refusal.
    if (result != nullptr && result->is_boolean() && result->get<bool>()) {
      const Json* response = common::field(data, "responseData");
      step(response != nullptr && !response->is_null() ? *response : Json::object());
      return;
    }
    std::string comment = status != nullptr ? common::textField(*status, "comment") : "";
    Failure refused = comment.empty() ? failure(text::kRequestFailed) : Failure{comment};
    double code = status != nullptr ? common::numberField(*status, "code", 0) : 0;
    // The bounds keep the cast to int defined: 605 becomes code 605, while 2000000 or NaN leaves
    // the code at 0 and only the text is reported.
    if (std::isfinite(code) && std::abs(code) < 1e6) refused.code = static_cast<int>(code);
    step(std::move(refused));
  }

  boost::asio::io_context& context_;
  runtime::Scheduler& scheduler_;
  ObsClientOptions options_;
  std::shared_ptr<detail::WsConnection> socket_;
  // The latest connect call. It stays set after being settled, so a non-null pointer does not mean
  // that a connect is still open.
  std::shared_ptr<Attempt> attempt_;
  // Requests awaiting a response, keyed by requestId.
  std::map<std::string, Step> pending_;
  ObsStatus status_;
  std::vector<std::pair<std::uint64_t, Listener>> listeners_;
  std::uint64_t nextListenerId_ = 1;
};

ObsClient::ObsClient(boost::asio::io_context& context, runtime::Scheduler& scheduler,
                     ObsClientOptions options)
    : impl_(std::make_shared<Impl>(context, scheduler, options)) {}

// Impl is shared, so its work is ended here explicitly and does not wait for the last reference to
// go.
ObsClient::~ObsClient() {
  impl_->shutdown();
}

const ObsStatus& ObsClient::status() const {
  return impl_->status();
}

ObsClient::Unsubscribe ObsClient::subscribe(Listener listener) {
  return impl_->subscribe(std::move(listener));
}

void ObsClient::connect(std::string_view url, std::string_view password, Completion<> done) {
  impl_->connect(url, password, std::move(done));
}

void ObsClient::disconnect(std::string_view message) {
  impl_->disconnect(message);
}

void ObsClient::refreshScenes(Completion<std::vector<std::string>> done) {
  // A raw pointer is enough, since the step lives in Impl's own pending_ and shutdown discards it;
  // a shared_ptr stored there would let Impl keep itself alive.
  impl_->refreshScenes([impl = impl_.get(), done = std::move(done)](auto result) {
    impl->deliver(done, std::move(result));
  });
}

void ObsClient::setCurrentScene(std::string_view sceneName, Completion<> done) {
  // Copied into a string because the response arrives after this call has returned, when the
  // caller's view may no longer be valid.
  impl_->setCurrentScene(std::string(sceneName),
                         [impl = impl_.get(), done = std::move(done)](Result<> result) {
                           impl->deliver(done, std::move(result));
                         });
}

void ObsClient::setSourceVisible(std::string_view sceneName, std::string_view sourceName,
                                 bool visible, Completion<> done) {
  impl_->setSourceVisible(std::string(sceneName), std::string(sourceName), visible,
                          [impl = impl_.get(), done = std::move(done)](Result<> result) {
                            impl->deliver(done, std::move(result));
                          });
}

void ObsClient::ensureBrowserSource(const BrowserSourceOptions& options,
                                    Completion<std::string> done) {
  impl_->ensureBrowserSource(options,
                             [impl = impl_.get(), done = std::move(done)](Result<std::string> r) {
                               impl->deliver(done, std::move(r));
                             });
}

// The response data goes to the caller uninterpreted, and the status is left unchanged even when
// the request alters something in OBS.
void ObsClient::request(std::string_view requestType, Json requestData, Completion<Json> done) {
  impl_->send(requestType, std::move(requestData),
              [impl = impl_.get(), done = std::move(done)](Result<Json> result) {
                impl->deliver(done, std::move(result));
              });
}

}  // namespace kavro::obs
