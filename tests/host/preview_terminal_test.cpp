// What browser preview prints, and a new link for every Enter.
#include "host/preview_terminal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

namespace kavro::host {
namespace {

using namespace std::chrono_literals;

TEST(PreviewTerminalTest, TheLinkComesFirstThenWhatToDoNext) {
  const std::string link = "http://127.0.0.1:47800/session?code=abc";
  const std::string banner =
      previewBanner(link, "http://127.0.0.1:47800/?overlay=1&key=k1", "http://127.0.0.1:47900");
  // The newline is part of the search, so the link must end its line with nothing after it.
  const std::size_t open = banner.find("Open this link: " + link + "\n");
  ASSERT_NE(open, std::string::npos) << banner;
  // "Open this link: " is 16 characters long, so the first address in the whole banner has to be
  // the link itself.
  EXPECT_EQ(banner.find("http://"), open + 16) << "no other address before the link";
  EXPECT_GT(banner.find("Press Enter here to print a new one."), open);
  EXPECT_NE(banner.find("Overlay page for OBS: http://127.0.0.1:47800/?overlay=1&key=k1\n"),
            std::string::npos);
  EXPECT_GT(banner.find("Next:"), open);
  EXPECT_NE(banner.find("press \"Start input\""), std::string::npos);
  // A page the sidebar really lists, with that button on it.
  EXPECT_NE(banner.find("open \"Runtime overview\" in the sidebar"), std::string::npos) << banner;
}

TEST(PreviewTerminalTest, TheDemoAccountIsNamedOnlyForTheLocalStandIn) {
  struct Case {
    std::string_view service;
    bool standIn;
  };
  // The last case begins with the loopback address but names a different host, so comparing only
  // the start of the address would fail here. An empty service counts as not local.
  for (const Case& c : {Case{"http://127.0.0.1:47900", true}, Case{"http://localhost:5000", true},
                        Case{"https://api.kavro.example", false}, Case{"", false},
                        Case{"http://127.0.0.1.example.com", false}}) {
    const std::string steps = nextSteps(c.service);
    // Both checks compare presence with the expected flag, so each case must show one of the two
    // sign-in texts and lack the other.
    EXPECT_EQ(steps.find("demo@kavro.local / kavro-demo") != std::string::npos, c.standIn)
        << c.service;
    EXPECT_EQ(steps.find("Sign in with your KAVRO account.") != std::string::npos, !c.standIn)
        << c.service;
  }
}

TEST(PreviewTerminalTest, SpeaksTheInterfaceLanguageAndNamesItsLabels) {
  const std::string link = "http://127.0.0.1:47800/session?code=abc";
  const std::string arabic =
      previewBanner(link, "http://127.0.0.1:47800", "http://127.0.0.1:47900", i18n::Locale::kAr);
  EXPECT_NE(arabic.find("افتح هذا الرابط: " + link + "\n"), std::string::npos) << arabic;
  // The label is taken from the translation table, so the test follows a reworded button instead
  // of repeating its text.
  EXPECT_NE(arabic.find("«" + i18n::translateIn(i18n::Locale::kAr, "live.startInput") + "»"),
            std::string::npos)
      << arabic;
  EXPECT_NE(arabic.find("demo@kavro.local / kavro-demo"), std::string::npos);
  EXPECT_EQ(arabic.find("Start input"), std::string::npos) << arabic;
  // Stored English: no word of an Arabic start.
  const std::string english = nextSteps("https://api.kavro.example", i18n::Locale::kEn);
  // The Arabic hint is tied to the locale passed in, not to the service address.
  EXPECT_EQ(english.find("starts in Arabic"), std::string::npos) << english;
  EXPECT_NE(english.find("The interface is in English"), std::string::npos) << english;
}

TEST(PreviewTerminalTest, EveryLineOfInputPrintsAFreshLinkUntilTheInputEnds) {
  // Three lines, two of them empty: a bare Enter counts as much as typed text, and the text itself
  // is ignored.
  std::istringstream input("\n\nanything typed\n");
  std::ostringstream output;
  int issued = 0;
  // Declared after the streams and the counter it uses, so it is destroyed before them.
  NewLinkOnEnter links(input, output, [&] { return "link-" + std::to_string(++issued); });
  // The output is compared only once the input has been read to its end; before that, links could
  // still be missing.
  ASSERT_TRUE(links.waitUntilFinished(10s));
  EXPECT_EQ(output.str(),
            "Open this link: link-1\nOpen this link: link-2\nOpen this link: link-3\n");
}

TEST(PreviewTerminalTest, NoLinkAfterStop) {
  std::istringstream input("\n\n\n\n");
  std::ostringstream output;
  // Atomic because the reader increments it while the test loads it.
  std::atomic<int> issued = 0;
  NewLinkOnEnter links(input, output, [&] { return "link-" + std::to_string(++issued); });
  links.stop();
  // The reader may have answered some lines before stop() took the lock, never one after.
  const int atStop = issued.load();
  // Waiting for the reader to finish gives a late link the chance to show up; the count must still
  // equal the one taken right after stop().
  ASSERT_TRUE(links.waitUntilFinished(10s));
  EXPECT_EQ(issued.load(), atStop);
}

}  // namespace
}  // namespace kavro::host
