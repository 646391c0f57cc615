/*
 * Tests the path of a desktop update from the page's request to a running installer. First come
 * the pure rules: which URLs are approved, how the installer file is named, and how PowerShell and
 * Windows command lines are quoted. Then installDesktopUpdate is run with a recording backend, and
 * with the Linux backend against a local HTTP service that serves a manifest and a test installer.
 * The last test goes through the command dispatcher and checks argument errors and the refusal of
 * a second update during the first.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/common/json.hpp"
#include "host/commands/update_commands.hpp"
#include "host/updater/linux_installer.hpp"
#include "host/updater/powershell_script.hpp"
#include "host/updater/updater.hpp"
#include "tests/host/fake_dialogs.hpp"
#include "tests/host/temp_folder.hpp"
#include "tools/devservice/http_server.hpp"
#include "tools/devservice/installer_routes.hpp"

namespace kavro::host::updater {
namespace {

using testing::readBytes;
using testing::TempFolder;

constexpr std::string_view kOrigin = "http://127.0.0.1:47900";

std::string shown(const runtime::NativeReply& reply) {
  return reply.ok ? reply.value.dump() : "refused: " + reply.refusal;
}

TEST(UpdaterRulesTest, OnlyInstallersUnderTheReleaseFolderAreApproved) {
  const std::string folder = "http://127.0.0.1:47900/uploads/desktop-releases/";
  // Approval is a case-sensitive match: the URL must begin with origin plus release folder and end
  // with the suffix. The two may touch, so a bare ".exe" in the folder passes, while the folder
  // without its final slash does not. The explicit length 7 in the last case keeps the NUL byte,
  // where a plain literal would end.
  const std::vector<std::pair<std::string, bool>> cases = {
      {folder + "KAVRO-Desktop_0.1.14_x64-setup.exe", true},
      {folder + "beta/KAVRO.exe", true},
      {folder + ".exe", true},
      {"http://127.0.0.2:47900/uploads/desktop-releases/a.exe", false},
      {"http://127.0.0.1:47901/uploads/desktop-releases/a.exe", false},
      {"https://127.0.0.1:47900/uploads/desktop-releases/a.exe", false},
      {"http://127.0.0.1:47900/uploads/other/a.exe", false},
      {"http://127.0.0.1:47900/uploads/desktop-releases", false},
      {"HTTP://127.0.0.1:47900/uploads/desktop-releases/a.exe", false},
      {folder + "a.EXE", false},
      {folder + "a.exe?x=1", false},
      {folder + "a.msi", false},
      {"http://127.0.0.1:47900.evil.test/uploads/desktop-releases/a.exe", false},
      // Paths that a downloader would resolve out of the release folder.
      {folder + "../../admin/a.exe", false},
      {folder + "%2e%2E/a.exe", false},
      {folder + "./a.exe", false},
      {folder + "..\\a.exe", false},
      // Control characters could cut a command line short.
      {folder + "a\n.exe", false},
      {folder + std::string("a\0b.exe", 7), false},
  };
  for (const auto& [url, approved] : cases) {
    EXPECT_EQ(isApprovedInstallerUrl(url, kOrigin, ".exe"), approved) << url;
  }
  EXPECT_TRUE(
      isApprovedInstallerUrl(folder + "kavro-desktop-0.2.0-linux-x86_64.sh", kOrigin, ".sh"));
  EXPECT_FALSE(isApprovedInstallerUrl(folder + "kavro.exe", kOrigin, ".sh"));
  // A slash at the end of the configured origin makes no difference to the match.
  EXPECT_TRUE(isApprovedInstallerUrl(folder + "a.exe", "http://127.0.0.1:47900/", ".exe"));
  // A build without a service origin approves nothing.
  EXPECT_FALSE(isApprovedInstallerUrl("/uploads/desktop-releases/a.exe", "", ".exe"));
}

TEST(UpdaterRulesTest, InstallerNamesKeepOnlySafeCharacters) {
  // ASCII letters, digits, dot, hyphen and underscore survive and the rest is dropped, so no
  // separator can lead to another folder. For example "1.0'; rm -rf ~; $(x)`y`" shrinks to
  // "1.0rm-rfxy". If nothing survives, the name ends in "update" instead of a version and
  // "-setup". In the last case the non-ASCII digits go and only the dot remains.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0.2.0", "KAVRO-Desktop-Runtime-0.2.0-setup.exe"},
      {"0.2.0 beta", "KAVRO-Desktop-Runtime-0.2.0beta-setup.exe"},
      {"  1.0_rc-2\t", "KAVRO-Desktop-Runtime-1.0_rc-2-setup.exe"},
      {"", "KAVRO-Desktop-Runtime-update.exe"},
      {"///", "KAVRO-Desktop-Runtime-update.exe"},
      {"../../etc/passwd", "KAVRO-Desktop-Runtime-....etcpasswd-setup.exe"},
      {"..\\..\\Windows\\evil", "KAVRO-Desktop-Runtime-....Windowsevil-setup.exe"},
      {"1.0'; rm -rf ~; $(x)`y`", "KAVRO-Desktop-Runtime-1.0rm-rfxy-setup.exe"},
      {"\xD9\xA1.\xD9\xA2", "KAVRO-Desktop-Runtime-.-setup.exe"},
  };
  for (const auto& [version, name] : cases) {
    EXPECT_EQ(installerFileName(version, ".exe"), name) << version;
  }
  EXPECT_EQ(installerFileName("0.2.0", ".sh"), "KAVRO-Desktop-Runtime-0.2.0-setup.sh");
  EXPECT_EQ(installerPlatformKey("linux", "x86_64"), "linux-x86_64");
}

TEST(PowerShellScriptTest, LiteralsDoubleEverySingleQuote) {
  // PowerShell also accepts the typographic quotes U+2018 to U+201B as single quotes, so each of
  // them is doubled with itself, just like the ASCII one. In UTF-8 these are the bytes E2 80 98 to
  // E2 80 9B.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(C:\Users\O'Neil\AppData\Local\Temp\a.exe)",
       R"('C:\Users\O''Neil\AppData\Local\Temp\a.exe')"},
      {"it\xE2\x80\x98s \xE2\x80\x99x\xE2\x80\x9A\xE2\x80\x9B",
       "'it\xE2\x80\x98\xE2\x80\x98s \xE2\x80\x99\xE2\x80\x99x\xE2\x80\x9A\xE2\x80\x9A"
       "\xE2\x80\x9B\xE2\x80\x9B'"},
      // Nothing else is special inside a single-quoted literal.
      {"$(calc); `n \"x\" $env:TEMP\n", "'$(calc); `n \"x\" $env:TEMP\n'"},
      {"\xE2\x80\x9C\xE2\x80\x9D", "'\xE2\x80\x9C\xE2\x80\x9D'"},  // double quotes stay single
      {"", "''"},
  };
  for (const auto& [text, literal] : cases) EXPECT_EQ(powerShellLiteral(text), literal) << text;
}

// Reads the literal that starts at `at` the way PowerShell does: the text it denotes and the
// position after its closing quote.
std::pair<std::string, std::size_t> readLiteral(const std::string& script, std::size_t at) {
  // Gives the byte length of a single quote at `i`: 1 for the ASCII quote, 3 for U+2018 to U+201B,
  // and 0 for anything else.
  auto quoteAt = [&](std::size_t i) -> std::size_t {
    if (script[i] == '\'') return 1;
    if (i + 2 < script.size() && script.compare(i, 2, "\xE2\x80") == 0 &&
        static_cast<unsigned char>(script[i + 2]) >= 0x98 &&
        static_cast<unsigned char>(script[i + 2]) <= 0x9B) {
      return 3;
    }
    return 0;
  };
  std::string text;
  // `at` must point at the opening quote, which is skipped by its own length.
  std::size_t i = at + quoteAt(at);
  while (i < script.size()) {
    const std::size_t q = quoteAt(i);
    if (q == 0) {
      text += script[i++];
      continue;
    }
    // A quote followed directly by another one is an escaped quote. In 'O''Neil' the quote after O
    // is followed by a second, so one quote joins the text and reading goes on at N. At the very
    // end of the string the index equals size(), where operator[] yields a NUL and thus no quote.
    const std::size_t next = quoteAt(i + q);
    if (next == 0) return {text, i + q};  // the closing quote
    text += script.substr(i, q);
    i += q + next;
  }
  // The literal was never closed; npos lets the caller tell this from a closing quote at the end.
  return {text, std::string::npos};
}

TEST(PowerShellScriptTest, HostileUrlsAndPathsStayInsideTheirLiterals) {
  // Each attempt tries to end the literal early with a different means: an ASCII quote,
  // typographic quotes, or characters that are special only outside single quotes, such as $( ),
  // backticks and line breaks.
  const std::vector<std::pair<std::string, std::string>> attempts = {
      {"http://h/uploads/desktop-releases/a'; Remove-Item C:\\ -Recurse; '.exe",
       R"(C:\Temp\O'Neil\a.exe)"},
      {"http://h/a\xE2\x80\x99; calc; \xE2\x80\x98.exe", "C:\\T\xE2\x80\x9B; calc; #\\a.exe"},
      {"http://h/a$(calc)`n\"\n;Start-Process calc;#.exe", "C:\\T\\$(whoami)\r\n;x.exe"},
  };
  for (const auto& [url, path] : attempts) {
    const std::string script = powerShellUpdateScript(url, path);
    const std::string head =
        "$ErrorActionPreference = 'Stop'; "
        "[Net.ServicePointManager]::SecurityProtocol = [Net.SecurityProtocolType]::Tls12; "
        "Invoke-WebRequest -Uri ";
    ASSERT_TRUE(script.starts_with(head)) << script;
    // Reading starts where the fixed head ends, so the script has to continue with a literal
    // there. Each literal's end then gives the place where the next fixed piece must begin.
    auto [readUrl, afterUrl] = readLiteral(script, head.size());
    EXPECT_EQ(readUrl, url);
    ASSERT_NE(afterUrl, std::string::npos);
    // 10 is the length of " -OutFile ", and 26 below is that of "; Start-Process -FilePath ".
    ASSERT_EQ(script.compare(afterUrl, 10, " -OutFile "), 0) << script;
    auto [readPath, afterPath] = readLiteral(script, afterUrl + 10);
    EXPECT_EQ(readPath, path);
    ASSERT_EQ(script.compare(afterPath, 26, "; Start-Process -FilePath "), 0) << script;
    auto [startPath, end] = readLiteral(script, afterPath + 26);
    EXPECT_EQ(startPath, path);
    // Ending exactly at the script's end shows that no part of the URL or path became a statement
    // of its own.
    EXPECT_EQ(end, script.size()) << "text after the last statement: " << script;
  }
  EXPECT_EQ(powerShellArguments("S"), (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy",
                                                                "Bypass", "-Command", "S"}));
}

TEST(PowerShellScriptTest, ArgumentsUseTheStandardWindowsQuoting) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"-NoProfile", "-NoProfile"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\Temp\)", R"(C:\Temp\)"},
      {R"(C:\My Temp\)", R"("C:\My Temp\\")"},
      {R"(a\"b c)", R"("a\\\"b c")"},
      {"a\tb\nc", "\"a\tb\nc\""},
  };
  for (const auto& [argument, quoted] : cases) {
    EXPECT_EQ(quoteWindowsArgument(argument), quoted) << argument;
  }
  // Single quotes mean nothing at this level; it is the spaces in the script that bring the double
  // quotes.
  EXPECT_EQ(windowsCommandLine("powershell", powerShellArguments("$a = 'x y'")),
            R"(powershell -NoProfile -ExecutionPolicy Bypass -Command "$a = 'x y'")");
}

TEST(PowerShellScriptTest, PowerShellIsNamedByItsFullPathUnderTheSystemFolder) {
  // An empty result is the refusal. A backslash at the end of the folder is not doubled, and a
  // network path counts as a full one.
  const std::pair<const char*, const char*> cases[] = {
      {R"(C:\Windows\System32)", R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)"},
      {R"(D:\WINNT\system32\)", R"(D:\WINNT\system32\WindowsPowerShell\v1.0\powershell.exe)"},
      {R"(C:\)", R"(C:\WindowsPowerShell\v1.0\powershell.exe)"},
      {R"(\\srv\os\System32)", R"(\\srv\os\System32\WindowsPowerShell\v1.0\powershell.exe)"},
      // Anything that Windows would look up relative to some folder is refused.
      {"", ""},
      {"System32", ""},
      {R"(C:System32)", ""},
      {R"(\System32)", ""},
  };
  for (const auto& [folder, path] : cases) EXPECT_EQ(powerShellPathIn(folder), path) << folder;
  // A system folder with spaces stays one program argument.
  EXPECT_EQ(windowsCommandLine(powerShellPathIn(R"(E:\Win Dows\System32)"), {"-NoProfile"}),
            R"("E:\Win Dows\System32\WindowsPowerShell\v1.0\powershell.exe" -NoProfile)");
}

// Downloads nothing: it notes each call and answers with the preset outcome, so a test can check
// what was asked and also that nothing was.
class RecordingBackend final : public InstallerBackend {
 public:
  InstallOutcome downloadAndStart(const std::string& url, const std::string& fileName) override {
    calls.emplace_back(url, fileName);
    return outcome;
  }
  std::vector<std::pair<std::string, std::string>> calls;
  InstallOutcome outcome;
};

TEST(InstallDesktopUpdateTest, ApprovesThenMapsTheBackendsOutcome) {
  // The suffix comes from the updater's constant, so the URL stays approvable whichever suffix the
  // build uses.
  const std::string url = "http://127.0.0.1:47900/uploads/desktop-releases/KAVRO-Desktop_0.2.0" +
                          std::string(kInstallerSuffix);
  RecordingBackend backend;
  // With "?x" appended the URL no longer ends in the installer suffix, and the refusal must come
  // before the backend is touched.
  EXPECT_EQ(shown(installDesktopUpdate(url + "?x", "0.2.0", kOrigin, backend)),
            "refused: Update URL is not an approved KAVRO installer.");
  EXPECT_TRUE(backend.calls.empty());

  backend.outcome = {InstallOutcome::Status::started, "/tmp/k/KAVRO.sh", ""};
  EXPECT_EQ(shown(installDesktopUpdate("  " + url + "\n", "0.2.0 beta", kOrigin, backend)),
            R"({"ok":true,"installer_path":"/tmp/k/KAVRO.sh"})");
  ASSERT_EQ(backend.calls.size(), 1u);
  EXPECT_EQ(backend.calls[0].first, url);  // trimmed
  // The space is dropped from the file name, so "0.2.0 beta" and "0.2.0beta" name the same file.
  EXPECT_EQ(backend.calls[0].second, installerFileName("0.2.0beta"));

  backend.outcome = {InstallOutcome::Status::couldNotStart, "", "The system cannot find it."};
  EXPECT_EQ(shown(installDesktopUpdate(url, "1", kOrigin, backend)),
            "refused: Could not start updater: The system cannot find it.");
  // Unlike couldNotStart, this status does not pass on its detail: neither "HTTP 404" nor the path
  // appears in the refusal.
  backend.outcome = {InstallOutcome::Status::failed, "/tmp/k/a", "HTTP 404"};
  EXPECT_EQ(shown(installDesktopUpdate(url, "1", kOrigin, backend)),
            "refused: Windows could not download or start the update installer.");
}

// The Linux download and start against the stand-in service on a free port.
class LinuxInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devservice::ServiceOptions options;
    // Port 0 lets the system choose a free port, so the origin can be read only after listen().
    options.port = 0;
    options.liveIntervalMs = 0;
    options.logRequests = false;
    server_ = std::make_unique<devservice::DevServer>(options);
    server_->listen();
    server_->start();
    origin_ = server_->origin();
  }

  std::string installerUrl(const std::string& version) const {
    return origin_ + std::string(devservice::kReleaseFolder) +
           devservice::testInstallerName(version);
  }

  std::unique_ptr<devservice::DevServer> server_;
  std::string origin_;
  TempFolder folder_;
};

TEST_F(LinuxInstallerTest, DownloadsTheInstallerOrFailsOnAnHttpError) {
  const std::string target = folder_.file("installer.sh");
  EXPECT_EQ(downloadFile(installerUrl("0.2.0"), target), std::nullopt);
  EXPECT_EQ(readBytes(target), devservice::testInstallerScript("0.2.0"));
  // The download must be executable by its owner and closed to everyone else, mode 0700, because
  // it is started directly as a program.
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  // An HTTP error status has to count as a failure; otherwise the body of the error page would be
  // taken for an installer.
  const auto missing = downloadFile(origin_ + "/uploads/desktop-releases/none.sh", target);
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(missing->find("404"), std::string::npos) << *missing;

  // Nobody listens on port 1: a transport failure.
  EXPECT_TRUE(downloadFile("http://127.0.0.1:1/uploads/desktop-releases/a.sh", target).has_value());
}

TEST_F(LinuxInstallerTest, InstallsTheReleaseTheManifestNamesForThisPlatform) {
  // The manifest the release check reads lists the test installer under this build's key.
  const std::string manifestPath = folder_.file("manifest.json");
  ASSERT_EQ(downloadFile(origin_ + "/api/desktop/releases/latest", manifestPath), std::nullopt);
  const Json manifest = Json::parse(readBytes(manifestPath));
  const std::string key = devservice::installerPlatformKey();
  // The lookups below index a const Json, which cannot add a missing key, so the test stops here
  // if the key is absent.
  ASSERT_TRUE(manifest["platforms"].contains(key)) << manifest.dump();
  const std::string url = manifest["platforms"][key]["url"];
  const std::string version = manifest["version"];

  const std::filesystem::path markers = folder_.path() / "markers";
  std::filesystem::create_directory(markers);
  ::setenv(std::string(devservice::kInstallerMarkerVariable).c_str(), markers.c_str(), 1);

  // The started installer learns the marker folder from its environment. The variable is therefore
  // set before the call, and it can be removed right after, when the child already has its own
  // copy.
  LinuxInstallerBackend backend(folder_.path().string());
  const runtime::NativeReply reply = installDesktopUpdate(url, version, origin_, backend);
  ::unsetenv(std::string(devservice::kInstallerMarkerVariable).c_str());
  ASSERT_TRUE(reply.ok) << reply.refusal;
  const std::filesystem::path installer = reply.value["installer_path"].get<std::string>();
  EXPECT_EQ(installer.filename(), installerFileName(version));
  // Its own private folder inside the temporary folder.
  EXPECT_EQ(installer.parent_path().parent_path(), folder_.path());
  // Mode 0700 on the folder keeps other accounts from reaching or replacing the installer between
  // its download and its start.
  EXPECT_EQ(
      std::filesystem::status(installer.parent_path()).permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_all);

  // The installer runs on its own; wait for the marker it writes.
  const std::filesystem::path marker = markers / ("installed-" + version);
  // Waits at most 200 times 50 ms, about ten seconds, and stops as soon as the marker exists. If
  // it never appears, readBytes gives an empty text and the comparison below fails.
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(readBytes(marker.string()), version + "\n");
}

TEST_F(LinuxInstallerTest, RefusalsOfTheLinuxBackend) {
  LinuxInstallerBackend backend(folder_.path().string());
  // The URL passes the approval rules, so it is the 404 from the service that makes the backend
  // fail.
  EXPECT_EQ(shown(installDesktopUpdate(origin_ + "/uploads/desktop-releases/none.sh", "0.2.0",
                                       origin_, backend)),
            "refused: Windows could not download or start the update installer.");
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));  // the failed attempt's folder is gone

  // Served, but not a program the system can start (no interpreter line).
  const std::string notProgram = folder_.write("plain.sh", "echo no interpreter line\n");
  ::chmod(notProgram.c_str(), 0700);
  // The file has mode 0700, so missing rights are not the cause. The failure to execute it must
  // reach the caller even though the program would run detached.
  EXPECT_TRUE(startDetached(notProgram).has_value());

  // Without the base folder no private folder can be made for the download. This maps to
  // couldNotStart, so the system's text is shown.
  LinuxInstallerBackend nowhere(folder_.file("no-such-folder"));
  EXPECT_EQ(shown(installDesktopUpdate(installerUrl("0.2.0"), "0.2.0", origin_, nowhere)),
            "refused: Could not start updater: No such file or directory");
}

TEST(UpdateCommandsTest, TheCommandRunsAsideAndChecksItsArguments) {
  class CountingDialogs final : public FileDialogs {
   public:
    std::optional<std::string> openFile(const std::vector<files::FileFilter>&) override {
      return {};
    }
    std::optional<std::string> saveFile(const std::string&, const files::FileFilter&,
                                        const std::string&) override {
      return {};
    }
    // Runs the work at once on the calling thread. `during` comes first, so whatever it dispatches
    // arrives while the outer command is still unfinished.
    void runAside(const std::function<void()>& work) override {
      ++asides;
      if (during) during();
      work();
    }
    int asides = 0;
    std::function<void()> during;  // what arrives while the download runs
  };
  auto dialogs = std::make_shared<CountingDialogs>();
  auto backend = std::make_shared<RecordingBackend>();
  const BuildInfo info{"KAVRO Desktop Runtime", "0.1.13", "linux", "x86_64", kOrigin};
  CommandDispatcher dispatcher;
  addUpdateCommands(dispatcher, info, backend, dialogs);

  EXPECT_EQ(shown(dispatcher.dispatch("install_desktop_update", Json{{"url", "x"}})),
            "refused: Native command install_desktop_update is missing the argument version.");
  EXPECT_EQ(shown(dispatcher.dispatch("install_desktop_update",
                                      Json{{"url", "http://elsewhere/a.sh"}, {"version", "1"}})),
            "refused: Update URL is not an approved KAVRO installer.");
  // Two commands were dispatched but only one ran aside: the missing argument was refused earlier,
  // on the direct path.
  EXPECT_EQ(dialogs->asides, 1);
  EXPECT_TRUE(backend->calls.empty());

  // Other commands may run while a download does; a second update is not one of them.
  EXPECT_TRUE(dispatcher.letsOthersRunMeanwhile("install_desktop_update"));
  std::string second;
  // The nested request must be refused before it reaches runAside, since that would call `during`
  // again without end. Its URL is not approved either, so the text of `second` also shows that the
  // busy check comes before the URL check.
  dialogs->during = [&] {
    second = shown(dispatcher.dispatch("install_desktop_update",
                                       Json{{"url", "http://elsewhere/b.sh"}, {"version", "2"}}));
  };
  EXPECT_EQ(shown(dispatcher.dispatch("install_desktop_update",
                                      Json{{"url", "http://elsewhere/a.sh"}, {"version", "1"}})),
            "refused: Update URL is not an approved KAVRO installer.");
  EXPECT_EQ(second, "refused: An update is already being downloaded.");
  // Cleared so that the last request runs alone. It shows that the busy state ends even when the
  // update before it was refused.
  dialogs->during = nullptr;
  EXPECT_EQ(shown(dispatcher.dispatch("install_desktop_update",
                                      Json{{"url", "http://elsewhere/a.sh"}, {"version", "1"}})),
            "refused: Update URL is not an approved KAVRO installer.")
      << "free again once it ended";
}

}  // namespace
}  // namespace kavro::host::updater
