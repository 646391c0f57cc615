#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/devservice/options.hpp"

namespace kavro::devservice {

// The stand-in service on a real socket: HTTP/1.1 on 127.0.0.1, one I/O thread that owns the
// service state, the live simulator on an interval timer. Tests start it in-process on port 0.
class DevServer {
 public:
  explicit DevServer(ServiceOptions options);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Binds 127.0.0.1 on the configured port and returns the port bound. Throws
  // std::runtime_error when the port cannot be bound.
  std::uint16_t listen();

  // Serves on the calling thread until stop(), or SIGINT/SIGTERM when handleSignals.
  void run(bool handleSignals);

  // Serves on a thread of its own.
  void start();

  // Stops serving; safe from any thread. Joins the own thread when start() made one.
  void stop();

  std::uint16_t port() const;
  std::string origin() const;
  // Read before serving starts (the server thread owns it afterwards).
  std::string widgetToken() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavro::devservice
