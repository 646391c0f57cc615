#pragma once

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include "core/runtime/scheduler.hpp"

namespace kavro::runtime {

// The outcome of blocking work: its value, or the exception it ended with.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
  [[nodiscard]] bool ok() const { return !error; }
};

// A few threads for blocking calls (transfers, dialogs, disk). Work runs on a pool thread; its
// completion is posted back to the core thread, so core state is only touched there.
class WorkerPool {
 public:
  WorkerPool(Scheduler& core, std::size_t threads) : core_(core), pool_(threads) {}
  ~WorkerPool() { shutdown(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Waits for running work to end; completions not yet posted are dropped.
  void shutdown() {
    pool_.stop();
    pool_.join();
  }

  template <class Work, class Done>
  void submit(Work work, Done done) {
    using Result = std::invoke_result_t<Work&>;
    using Stored = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    boost::asio::post(pool_, [this, work = std::move(work), done = std::move(done)]() mutable {
      auto outcome = std::make_shared<Outcome<Stored>>();
      try {
        if constexpr (std::is_void_v<Result>) {
          work();
          outcome->value.emplace();
        } else {
          outcome->value.emplace(work());
        }
      } catch (...) {
        outcome->error = std::current_exception();
      }
      core_.post([done = std::move(done), outcome]() mutable { done(std::move(*outcome)); });
    });
  }

 private:
  Scheduler& core_;
  boost::asio::thread_pool pool_;
};

}  // namespace kavro::runtime
