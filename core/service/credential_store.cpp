/*
 * Stores named secrets in the Windows credential store, the Secret Service or plain memory, and
 * keeps slow stores off the caller's thread. QueuedCredentialStore holds the values it knows in
 * known_ and hands the real work to a Worker, whose thread opens the backend and runs the jobs in
 * order. Results of writes travel back as scheduler tasks, which update the pending count and the
 * set of refused names. Those names, together with the backend's own answer, decide persistent(),
 * and the change listener hears when that changes. Both system stores keep a secret in memory when
 * the system refuses it.
 */
#include "core/service/credential_store.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#if defined(KAVRO_HAVE_LIBSECRET)
#include <libsecret/secret.h>
#endif

#ifdef _WIN32
#include <windows.h>
// After windows.h: wincred.h uses its types.
#include <wincred.h>
#endif

namespace kavro::service {

std::optional<std::string> MemoryCredentialStore::get(std::string_view name) {
  auto it = secrets_.find(name);
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

bool MemoryCredentialStore::set(std::string_view name, std::string_view secret) {
  secrets_.insert_or_assign(std::string(name), std::string(secret));
  return true;
}

void MemoryCredentialStore::remove(std::string_view name) {
  auto it = secrets_.find(name);
  // An unknown name is no error; removing it simply changes nothing.
  if (it != secrets_.end()) secrets_.erase(it);
}

// ---------------------------------------------------------------------------------------------
// The queue in front of a blocking store

struct QueuedCredentialStore::Worker {
  using Job = std::function<void(Worker&)>;

  explicit Worker(runtime::Scheduler& scheduler) : core(scheduler) {}

  // Writes pass their name and sequence, reads pass neither. Sequence and job are entered under
  // one lock, so the worker never sees a write whose number is not yet in latest.
  void enqueue(Job job, const std::string* name = nullptr, std::uint64_t sequence = 0) {
    {
      std::lock_guard lock(mutex);
      if (name != nullptr) latest.insert_or_assign(*name, sequence);
      jobs.push_back(std::move(job));
    }
    wake.notify_one();
  }

  // True when a newer write to `name` waits behind this one: that one decides the outcome.
  bool superseded(const std::string& name, std::uint64_t sequence) {
    // With writes 7 and 8 to one name queued, latest holds 8: job 7 finds a different number and
    // gives way, job 8 finds its own and runs.
    std::lock_guard lock(mutex);
    auto it = latest.find(name);
    return it != latest.end() && it->second != sequence;
  }

  // Posts to the core thread, unless the store has gone (its scheduler may be going too).
  void post(runtime::Task task) {
    // The lock is held across both the test and the post. The destructor sets closing under the
    // same mutex, so once it has done so nothing more reaches the scheduler.
    std::lock_guard lock(mutex);
    if (!closing) core.post(std::move(task));
  }

  // The body of the store's thread: opens the backend, reports whether it is persistent, then
  // works through the queue until closing is set and no job is left.
  void run(const Opener& open, const std::function<void(bool)>& opened) {
    std::unique_ptr<CredentialStore> store;
    try {
      if (open) store = open();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "kavro: credential store not opened: %s\n", error.what());
    }
    // Covers a missing opener, one that returns null and one that throws, so jobs always find a
    // backend.
    if (!store) store = std::make_unique<MemoryCredentialStore>();
    backend = std::move(store);
    opened(backend->persistent());

    std::unique_lock lock(mutex);
    // Opening is over. The destructor may be waiting for this, since running has been true from
    // the start.
    running = false;
    drained.notify_all();
    for (;;) {
      wake.wait(lock, [this] { return closing || !jobs.empty(); });
      // After the store has gone the queued writes still land; only their answers are dropped.
      if (jobs.empty()) return;
      Job job = std::move(jobs.front());
      jobs.pop_front();
      // Set under the same lock that took the job out, so a waiting destructor cannot see an empty
      // queue and an idle worker while a job is in hand.
      running = true;
      lock.unlock();
      // Runs unlocked because write jobs call superseded() and post(), which take this same mutex,
      // and so that enqueue() need not wait for a slow store.
      job(*this);
      lock.lock();
      running = false;
      if (jobs.empty()) drained.notify_all();
    }
  }

  runtime::Scheduler& core;
  std::unique_ptr<CredentialStore> backend;  // the store's thread only
  // Guards jobs, latest, running and closing.
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable drained;
  std::deque<Job> jobs;
  std::map<std::string, std::uint64_t, std::less<>> latest;  // newest write queued per name
  bool running = true;                                       // opening counts as running
  bool closing = false;
  std::thread thread;
};

QueuedCredentialStore::QueuedCredentialStore(runtime::Scheduler& core, Opener open)
    : worker_(std::make_shared<Worker>(core)) {
  // Posted tasks hold only this weak pointer, so one that runs after the store is gone does
  // nothing instead of using a dangling this.
  std::weak_ptr<int> alive = alive_;
  auto opened = [this, alive, worker = worker_.get()](bool persistent) {
    worker->post([this, alive, persistent] {
      if (!alive.expired()) this->opened(persistent);
    });
  };
  // The thread owns the worker too, so a store call that never answers can outlive this object.
  worker_->thread = std::thread(
      [worker = worker_, open = std::move(open), opened] { worker->run(open, opened); });
}

// Gives the worker up to kShutdownWait to finish opening and empty its queue, then either joins or
// leaves the thread to itself.
QueuedCredentialStore::~QueuedCredentialStore() {
  alive_.reset();
  bool drained = false;
  {
    std::unique_lock lock(worker_->mutex);
    drained = worker_->drained.wait_for(
        lock, kShutdownWait, [this] { return worker_->jobs.empty() && !worker_->running; });
    // Set under the lock still held from the wait. If the queue was drained, the worker has
    // nothing left but to wake and return, so the join below is short.
    worker_->closing = true;
  }
  worker_->wake.notify_all();
  if (drained) {
    worker_->thread.join();
  } else {
    std::fprintf(stderr, "kavro: the credential store has not answered; leaving it behind\n");
    // Detaching is needed because destroying a joinable std::thread ends the process. The thread's
    // own shared pointer keeps the Worker alive until it finishes.
    worker_->thread.detach();
  }
}

// Answers from known_ when it can, including a remembered nullopt for a removed or absent name.
// Otherwise it blocks the caller until the worker has gone through opening, all earlier jobs and
// this read.
std::optional<std::string> QueuedCredentialStore::get(std::string_view name) {
  auto found = known_.find(name);
  if (found != known_.end()) return found->second;
  // Never written in this run: only the system store knows it.
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  std::future<std::optional<std::string>> value = answer->get_future();
  worker_->enqueue([answer, key = std::string(name)](Worker& worker) {
    // The exception has to stop here: leaving the job, it would leave the thread's function too
    // and end the process. The waiting caller gets nullopt instead.
    try {
      answer->set_value(worker.backend->get(key));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "kavro: credential not read: %s\n", error.what());
      answer->set_value(std::nullopt);
    }
  });
  std::optional<std::string> read = value.get();
  // Kept even when empty, so the backend is asked at most once for each name.
  known_.insert_or_assign(std::string(name), read);
  return read;
}

bool QueuedCredentialStore::set(std::string_view name, std::string_view secret) {
  write(name, std::string(secret));
  // The write is only queued at this point, so the result is the state known so far. A refusal
  // arrives later through answered() and the change listener.
  return persistent();
}

void QueuedCredentialStore::remove(std::string_view name) {
  write(name, std::nullopt);
}

// Shared by set() and remove(); an empty optional means remove.
void QueuedCredentialStore::write(std::string_view name, std::optional<std::string> secret) {
  std::string key(name);
  // Updated before the job is queued, so a get() right after the write returns the new value
  // without waiting for the store.
  known_.insert_or_assign(key, secret);
  std::uint64_t sequence = ++sequence_;
  ++pending_;
  std::weak_ptr<int> alive = alive_;
  worker_->enqueue(
      [this, alive, key, sequence, secret = std::move(secret)](Worker& worker) {
        std::optional<bool> kept;  // empty: left to a newer write of the same name
        // If a set and a remove of one name are both waiting, the set is skipped and leaves kept
        // empty, and the remove alone decides whether the name counts as refused.
        if (!worker.superseded(key, sequence)) {
          try {
            if (secret) {
              kept = worker.backend->set(key, *secret);
            } else {
              worker.backend->remove(key);
              // remove() returns nothing, so it counts as done unless it throws.
              kept = true;
            }
          } catch (const std::exception& error) {
            std::fprintf(stderr, "kavro: credential not written: %s\n", error.what());
            kept = false;
          }
        }
        worker.post([this, alive, key, kept] {
          if (alive.expired()) return;
          // Counted down for skipped writes too, since each write raised the count by one.
          --pending_;
          if (kept) answered(key, *kept);
        });
      },
      &key, sequence);
}

// Answers arrive in the order of the writes: the last one for a name is its state.
void QueuedCredentialStore::answered(const std::string& name, bool kept) {
  // The listener is called only when the overall answer flips. With "a" refused, a refusal of "b"
  // changes nothing; the call comes when the last refused name is accepted.
  bool before = persistent();
  if (kept) {
    auto it = refused_.find(name);
    if (it != refused_.end()) refused_.erase(it);
  } else {
    refused_.insert(name);
  }
  if (before != persistent() && changed_) changed_();
}

void QueuedCredentialStore::opened(bool persistent) {
  bool before = this->persistent();
  systemPersistent_ = persistent;
  if (before != this->persistent() && changed_) changed_();
}

bool QueuedCredentialStore::persistent() const {
  // A single refused name makes the whole store count as not persistent until a later write of
  // that name succeeds.
  return systemPersistent_ && refused_.empty();
}

void QueuedCredentialStore::setChangeListener(std::function<void()> listener) {
  changed_ = std::move(listener);
}

#if defined(KAVRO_HAVE_LIBSECRET)
namespace {

const SecretSchema* kavroSchema() {
  // Static, so the returned pointer stays valid. The entry with a null name ends the attribute
  // list, leaving "name" as the one key that lookup, store and clear match on.
  static const SecretSchema schema = {
      "app.kavro.desktop.Secret",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// The Secret Service over D-Bus. Writes that fail keep the secret in memory for this run.
class SecretServiceCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> get(std::string_view name) override {
    // The fallback is asked first because it holds the value of a failed write, while the system
    // may still have an older one.
    if (auto cached = fallback_.get(name)) return cached;
    GError* error = nullptr;
    std::string key(name);
    gchar* secret =
        secret_password_lookup_sync(kavroSchema(), nullptr, &error, "name", key.c_str(), nullptr);
    // A failed lookup ends up the same as a missing secret: the pointer is null and the caller
    // gets nullopt.
    if (error != nullptr) g_error_free(error);
    if (secret == nullptr) return std::nullopt;
    std::string value(secret);
    // The value is copied before this, since the buffer belongs to libsecret and must be released
    // with its own function.
    secret_password_free(secret);
    return value;
  }

  bool set(std::string_view name, std::string_view secret) override {
    GError* error = nullptr;
    std::string key(name);
    std::string value(secret);
    std::string label = "KAVRO Desktop Runtime: " + key;
    gboolean ok =
        secret_password_store_sync(kavroSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.c_str(), nullptr, &error, "name", key.c_str(), nullptr);
    if (error != nullptr) g_error_free(error);
    if (!ok) {
      fallback_.set(name, secret);
      return false;
    }
    // An earlier failed write may have left a copy here, and get() would go on preferring it to
    // the value just stored.
    fallback_.remove(name);
    return true;
  }

  void remove(std::string_view name) override {
    fallback_.remove(name);
    GError* error = nullptr;
    std::string key(name);
    secret_password_clear_sync(kavroSchema(), nullptr, &error, "name", key.c_str(), nullptr);
    if (error != nullptr) g_error_free(error);
  }

  // Describes the kind of store, not the last write. A failed write shows in the false returned by
  // set().
  [[nodiscard]] bool persistent() const override { return true; }

 private:
  MemoryCredentialStore fallback_;
};

// True when a Secret Service answers on the session bus (without starting a prompt).
bool secretServiceAvailable() {
  GError* error = nullptr;
  // Only the connection to the service is needed, so the reference is released again right after
  // the test.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  if (service == nullptr) return false;
  g_object_unref(service);
  return true;
}

}  // namespace
#endif

#ifdef _WIN32
namespace {

std::wstring widen(std::string_view text) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  // The first call only measures, the second converts. As the length is given, no terminator is
  // counted: the two UTF-8 bytes of "é" give a size of 1.
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::wstring targetName(std::string_view name) {
  // Reading, writing and deleting all build the target here. Changing the prefix would leave the
  // credentials already stored out of reach.
  return L"KAVRO Desktop Runtime/" + widen(name);
}

// Generic credentials of the signed-in Windows user; the system protects them with DPAPI.
class WindowsCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> get(std::string_view name) override {
    if (auto cached = fallback_.get(name)) return cached;
    PCREDENTIALW credential = nullptr;
    std::wstring target = targetName(name);
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) return std::nullopt;
    // The blob has a length but no terminating zero, so the size must be passed. The copy is made
    // before CredFree releases the memory.
    std::string value(reinterpret_cast<const char*>(credential->CredentialBlob),
                      credential->CredentialBlobSize);
    CredFree(credential);
    return value;
  }

  bool set(std::string_view name, std::string_view secret) override {
    std::wstring target = targetName(name);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    // The structure only points at target and secret, so both must stay alive until CredWriteW
    // returns.
    credential.TargetName = target.data();
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
    // Keeps the credential across logons on this computer, without roaming to others.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&credential, 0)) {
      fallback_.set(name, secret);
      return false;
    }
    // Drops the copy from an earlier failed write, which get() would otherwise return ahead of the
    // stored value.
    fallback_.remove(name);
    return true;
  }

  void remove(std::string_view name) override {
    fallback_.remove(name);
    std::wstring target = targetName(name);
    // The result is ignored: a credential that does not exist is already in the wanted state.
    CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
  }

  [[nodiscard]] bool persistent() const override { return true; }

 private:
  MemoryCredentialStore fallback_;
};

}  // namespace
#endif

// Picks the backend once, at opening. A Windows build always takes the first return; a libsecret
// build probes the service and drops to memory if none answers, so a service that appears later is
// not picked up by that store.
std::unique_ptr<CredentialStore> openCredentialStore() {
#ifdef _WIN32
  return std::make_unique<WindowsCredentialStore>();
#endif
#if defined(KAVRO_HAVE_LIBSECRET)
  if (secretServiceAvailable()) return std::make_unique<SecretServiceCredentialStore>();
#endif
  std::fprintf(stderr, "kavro: no system credential store; sign-ins last for this run only\n");
  return std::make_unique<MemoryCredentialStore>();
}

}  // namespace kavro::service
