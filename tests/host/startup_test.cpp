/*
 * Checks how the host reports a startup failure and where startup work runs: the panic text, the
 * stack of the startup thread, and the exit status or signal left behind by a fault. The death
 * tests run their statements in a child process, since each statement ends the process it runs in.
 */
#include "host/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>
#include <thread>

namespace kavro::host {
namespace {

TEST(StartupTest, PanicLineNamesTheMessageAndWhere) {
  const std::string line = panicLine(kRunFailed, SourcePlace::here());
  // The expected prefix stops at the colon after the file name, so the line number may change
  // freely.
  EXPECT_TRUE(
      line.starts_with("KAVRO desktop panic: error while running KAVRO desktop runtime at "
                       "tests/host/startup_test.cpp:"))
      << line;
  EXPECT_TRUE(line.ends_with("\n"));
}

TEST(StartupTest, StartupThreadHasAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::thread::id thread;
  // `stack` and `thread` are read right after this call, so it has to return only once the work
  // has finished.
  ASSERT_TRUE(runOnStartupThread([&] {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    thread = std::this_thread::get_id();
  }));
  EXPECT_GE(stack, kStartupStackBytes);
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_THROW(runOnStartupThread([] { throw std::runtime_error("bad bundle"); }),
               std::runtime_error);
}

TEST(StartupDeathTest, StopsWithStatus101ThroughTheHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        installFaultHandler();
        panic(kNoStartupThread);
      },
      ::testing::ExitedWithCode(kStartupFailureStatus),
      "KAVRO desktop panic: unable to create thread with 8MiB stack at tests/host/startup_test");
}

TEST(StartupDeathTest, FaultsAreReportedBeforeTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        installFaultHandler();
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "KAVRO desktop panic: fatal signal SIGSEGV");
  // An exception that leaves a std::thread ends in std::terminate, which here must yield the
  // startup failure status rather than SIGABRT.
  EXPECT_EXIT(
      {
        installFaultHandler();
        std::thread([] { throw std::runtime_error("lost failure"); }).join();
      },
      ::testing::ExitedWithCode(kStartupFailureStatus),
      "KAVRO desktop panic: lost failure \\(uncaught\\)");
}

}  // namespace
}  // namespace kavro::host
