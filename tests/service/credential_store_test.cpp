#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "core/runtime/core_thread.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/credential_store.hpp"
#include "tests/service/hanging_credential_store.hpp"

namespace kavro::service {
namespace {

using namespace std::chrono_literals;
using testing::HangingCredentialStore;
using testing::KeyringGate;

QueuedCredentialStore::Opener hanging(const std::shared_ptr<KeyringGate>& gate) {
  return [gate] { return std::make_unique<HangingCredentialStore>(gate); };
}

// On a real core thread: while the system store hangs in a write, the core thread goes on with
// its timers and posted work, reads its own writes, and the writes land in order once it answers.
TEST(QueuedCredentialStore, AHungKeyringNeverHoldsTheCoreAndWritesLandInOrder) {
  runtime::CoreThread core;
  core.start();
  auto gate = std::make_shared<KeyringGate>();
  gate->setOpen(false);
  std::unique_ptr<QueuedCredentialStore> store;
  core.invoke([&] {
    store = std::make_unique<QueuedCredentialStore>(core.scheduler(), hanging(gate));
    store->set("token", "t1");
  });
  ASSERT_TRUE(gate->waitForCalls(1));  // the keyring holds the first write

  std::promise<void> fired;
  runtime::Timer timer;
  core.invoke([&] {
    EXPECT_EQ(store->get("token"), "t1");
    timer = core.scheduler().callAfter(5, [&] { fired.set_value(); });
  });
  ASSERT_EQ(fired.get_future().wait_for(5s), std::future_status::ready);

  core.invoke([&] {
    store->set("token", "t2");
    store->set("token", "t3");
    store->remove("token");  // a clear after the saves wins
    store->set("obs-password", "pw");
    EXPECT_EQ(store->get("token"), std::nullopt);
    EXPECT_EQ(store->get("obs-password"), "pw");
    EXPECT_EQ(store->pendingWrites(), 5u);
  });
  gate->setOpen(true);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (core.invoke([&] { return store->pendingWrites(); }) != 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  // The saves the clear overtook in the queue are skipped; nothing runs out of order.
  EXPECT_EQ(gate->callList(),
            (std::vector<std::string>{"set token=t1", "remove token", "set obs-password=pw"}));
  EXPECT_EQ(gate->secretList(), (std::map<std::string, std::string>{{"obs-password", "pw"}}));
  core.invoke([&] {
    timer = runtime::Timer();
    EXPECT_EQ(store->pendingWrites(), 0u);
    EXPECT_TRUE(store->persistent());
    store.reset();
  });
  core.stop();
}

TEST(QueuedCredentialStore, ARefusedWriteSaysTheSecretLastsThisRunOnly) {
  runtime::ManualScheduler scheduler;
  auto gate = std::make_shared<KeyringGate>();
  gate->setRefuseWrites(true);
  QueuedCredentialStore store(scheduler, hanging(gate));
  int changes = 0;
  store.setChangeListener([&] { ++changes; });
  auto answered = [&] {
    for (int i = 0; i < 5000 && store.pendingWrites() != 0; ++i) {
      std::this_thread::sleep_for(1ms);
      scheduler.runPosted();
    }
    return store.pendingWrites() == 0;
  };

  EXPECT_TRUE(store.set("token", "t1"));  // not known yet: assumed kept
  ASSERT_TRUE(answered());
  EXPECT_FALSE(store.persistent());
  EXPECT_EQ(store.get("token"), "t1");  // still usable for this run
  EXPECT_EQ(changes, 1);

  gate->setRefuseWrites(false);
  store.set("token", "t2");
  ASSERT_TRUE(answered());
  EXPECT_TRUE(store.persistent());
  EXPECT_EQ(changes, 2);
}

TEST(QueuedCredentialStore, WithoutASystemStoreSecretsAreNotKept) {
  runtime::ManualScheduler scheduler;
  QueuedCredentialStore store(scheduler, [] { return std::make_unique<MemoryCredentialStore>(); });
  int changes = 0;
  store.setChangeListener([&] { ++changes; });
  // A name never written is read from the system store, which also means it has been opened.
  EXPECT_EQ(store.get("token"), std::nullopt);
  scheduler.runPosted();
  EXPECT_FALSE(store.persistent());
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace kavro::service
