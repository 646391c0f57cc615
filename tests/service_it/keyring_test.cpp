// The Secret Service backend of the credential store, against a real gnome-keyring in a private
// D-Bus session (run-with-keyring.sh). Skips, with the reason, where no such keyring can run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/runtime/manual_scheduler.hpp"
#include "core/service/credential_store.hpp"
#include "core/service/service_client.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"

namespace kavro::service {
namespace {

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* reason = std::getenv("KAVRO_KEYRING_SKIP")) GTEST_SKIP() << reason;
    // Never the user's own keyring: only the private one the script starts.
    if (std::getenv("KAVRO_TEST_PRIVATE_KEYRING") == nullptr) {
      GTEST_SKIP() << "no private keyring: run through tests/service_it/run-with-keyring.sh";
    }
#if !defined(KAVRO_HAVE_LIBSECRET)
    GTEST_SKIP() << "built without libsecret";
#endif
  }
};

TEST_F(SecretServiceTest, SessionTokenSurvivesARestartAndSignOutDeletesIt) {
  auto first = openCredentialStore();
  ASSERT_TRUE(first->persistent()) << "the private keyring did not answer";
  store::MemoryStore storage;
  ServerSession session{"bearer-0123456789abcdef",
                        Json{{"id", "u1"}, {"email", "demo@kavro.local"}, {"creatorName", "Demo"}},
                        9e15};
  saveSession(storage, *first, session);
  EXPECT_EQ(storage.get(store::keys::kSession)->find(session.token), std::string::npos);

  // A new process opens a new store: the token comes back from the keyring, not from memory.
  auto restarted = openCredentialStore();
  auto loaded = loadSession(storage, *restarted, 0);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->token, session.token);
  EXPECT_EQ(loaded->user["email"], "demo@kavro.local");

  // Writing again replaces the secret instead of adding a second one.
  ASSERT_TRUE(restarted->set("service-session-token", "bearer-second"));
  EXPECT_EQ(openCredentialStore()->get("service-session-token"), "bearer-second");

  clearSession(storage, *restarted);
  EXPECT_FALSE(openCredentialStore()->get("service-session-token"));
  EXPECT_FALSE(loadSession(storage, *openCredentialStore(), 0));
}

TEST_F(SecretServiceTest, SecretsAreKeptApartByNameAndKeepTheirBytes) {
  auto secrets = openCredentialStore();
  ASSERT_TRUE(secrets->persistent());
  const std::string obs = "pässwörd with spaces, quotes \" and ключ";
  ASSERT_TRUE(secrets->set("obs-password", obs));
  ASSERT_TRUE(secrets->set("service-session-token", "tok"));
  auto reopened = openCredentialStore();
  EXPECT_EQ(reopened->get("obs-password"), obs);
  EXPECT_EQ(reopened->get("service-session-token"), "tok");
  reopened->remove("obs-password");
  EXPECT_FALSE(openCredentialStore()->get("obs-password"));
  EXPECT_EQ(openCredentialStore()->get("service-session-token"), "tok");
  reopened->remove("service-session-token");
  reopened->remove("never-stored");  // removing what is not there is no error
}

// The application's store: the same keyring, reached from the store's own thread.
TEST_F(SecretServiceTest, TheQueuedStoreWritesInOrderFromItsOwnThread) {
  runtime::ManualScheduler scheduler;
  {
    QueuedCredentialStore queued(scheduler, [] { return openCredentialStore(); });
    queued.set("service-session-token", "bearer-first");
    queued.set("obs-password", "pw");
    queued.set("service-session-token", "bearer-last");
    queued.remove("obs-password");
    for (int i = 0; i < 10'000 && queued.pendingWrites() != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      scheduler.runPosted();
    }
    ASSERT_EQ(queued.pendingWrites(), 0u);
    EXPECT_TRUE(queued.persistent());
  }
  EXPECT_EQ(openCredentialStore()->get("service-session-token"), "bearer-last");
  EXPECT_FALSE(openCredentialStore()->get("obs-password"));
  openCredentialStore()->remove("service-session-token");
}

}  // namespace
}  // namespace kavro::service
