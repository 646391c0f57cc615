/*
 * Covers the two steps that turn a typed media reference into something a page can load.
 * resolveMediaSource makes a URL of it, using the service origin for service paths, and
 * linkMediaReference then replaces local media files with links obtained from a callback. Most
 * cases work on text alone; one test, left out on Windows, creates a real file because an absolute
 * path that exists is treated differently from one that does not.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/outputs/media_link.hpp"
#include "core/outputs/media_source.hpp"

namespace kavro::outputs {
namespace {

TEST(MediaSource, ResolvesEachKindOfReference) {
  // The origin carries a path and extra slashes on purpose: "/uploads/a.png" must resolve against
  // the host's root, so "/app//" disappears from the result.
  const std::optional<engine::ControlTarget> service =
      engine::ControlTarget{"https://kavro.example/app//", "kwt_1"};
  const std::optional<engine::ControlTarget> none;
  struct Case {
    std::string reference;
    const std::optional<engine::ControlTarget>* target;
    std::string expected;
  };
  // Drive and share paths become file URLs, but "C:clip.mp4" has no slash after the colon and
  // stays as typed. Paths under /assets/tiktok-gifts/ keep their form even with a target, while
  // other rooted paths go to the service, with ".." resolved first.
  const std::vector<Case> cases = {
      {"", &service, ""},
      {"   ", &service, ""},
      {"  https://cdn.example/a.mp3 ", &service, "https://cdn.example/a.mp3"},
      {"HTTP://cdn.example/a.mp3", &service, "HTTP://cdn.example/a.mp3"},
      {"File:///C:/a.mp4", &service, "File:///C:/a.mp4"},
      {"data:audio/wav;base64,AAAA", &service, "data:audio/wav;base64,AAAA"},
      {"blob:https://x/1", &service, "blob:https://x/1"},
      {R"(C:\clips\a.mp4)", &service, "file:///C:/clips/a.mp4"},
      {"d:/clips/a.mp4", &service, "file:///d:/clips/a.mp4"},
      {R"(\\pc\share\a.mp3)", &service, "file://pc/share/a.mp3"},
      {"/assets/tiktok-gifts/ae/rose.webp", &service, "/assets/tiktok-gifts/ae/rose.webp"},
      {"/uploads/a.png", &service, "https://kavro.example/uploads/a.png"},
      {"/uploads/../b.png?v=2", &service, "https://kavro.example/b.png?v=2"},
      {"//other.example/a.png", &service, "https://other.example/a.png"},
      {"/uploads/a.png", &none, "/uploads/a.png"},
      {"clip.mp4", &service, "clip.mp4"},
      {"C:clip.mp4", &service, "C:clip.mp4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveMediaSource(c.reference, *c.target), c.expected) << c.reference;
  }
  // An origin that is no URL leaves service paths as written.
  EXPECT_EQ(resolveMediaSource("/uploads/a.png", engine::ControlTarget{"not a url", "t"}),
            "/uploads/a.png");
}

#ifndef _WIN32
TEST(MediaSource, AnExistingLocalFileTypedAsAnAbsolutePathStaysLocal) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kavro-media-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "gift #1.mp3";
  // The temporary stream closes at the end of this statement, so the file exists before it is
  // resolved.
  std::ofstream(file) << "x";
  const std::optional<engine::ControlTarget> service =
      engine::ControlTarget{"https://kavro.example", "kwt_1"};
  // The "#" has to become %23, or the rest of the name would be read as a URL fragment.
  EXPECT_EQ(resolveMediaSource(file.string(), service),
            "file://" + folder.string() + "/gift%20%231.mp3");
  // A service path that is no file here still goes to the service.
  EXPECT_EQ(resolveMediaSource((folder / "missing.mp3").string(), service),
            "https://kavro.example" + (folder / "missing.mp3").string());
  std::filesystem::remove_all(folder);
}
#endif

TEST(MediaLink, LocalMediaFilesBecomeMediaLinksAndNothingElseDoes) {
  std::vector<std::filesystem::path> registered;
  // Stands in for the media server's registration. It keeps the extension as spelled, so hit.MP3
  // must come back as id.MP3.
  auto registerFile = [&](const std::filesystem::path& file) {
    registered.push_back(file);
    return "http://127.0.0.1:47800/media/id" + file.extension().string();
  };
  struct Case {
    std::string reference;
    std::string expected;
  };
  // An empty result means a local file was recognised but refused: no media extension, another
  // host, a broken escape, a NUL or no file name. Other references come back unchanged.
  const std::vector<Case> cases = {
      {"file:///home/ana/clips/a.mp4", "http://127.0.0.1:47800/media/id.mp4"},
      {"file://localhost/home/ana/My%20Music/hit.MP3", "http://127.0.0.1:47800/media/id.MP3"},
      {"file:////home/ana/pic.png", "http://127.0.0.1:47800/media/id.png"},
      {" /home/ana/pic.webp ", "http://127.0.0.1:47800/media/id.webp"},
      {"https://cdn.example/a.mp3", "https://cdn.example/a.mp3"},
      {"data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
      {"/assets/tiktok-gifts/ae/rose.webp", "/assets/tiktok-gifts/ae/rose.webp"},
      {"clip.mp4", "clip.mp4"},
      // Local files that cannot be served.
      {"file:///home/ana/.ssh/id_ed25519", ""},
      {"/etc/passwd", ""},
      {"file://pc/share/a.mp3", ""},
      {"file:///home/ana/bad%zz.mp3", ""},
      {"file:///home/ana/nul%00.mp3", ""},
      {"file:///", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linkMediaReference(c.reference, registerFile), c.expected) << c.reference;
  }
  // The first four cases are the ones that register a file, so a refused file must never reach the
  // callback. The check is fatal because the next lines index the vector.
  ASSERT_EQ(registered.size(), 4U);
  EXPECT_EQ(registered[1], std::filesystem::path("/home/ana/My Music/hit.MP3"));
  EXPECT_EQ(registered[2], std::filesystem::path("/home/ana/pic.png"));
  // The query and fragment are cut off and "x/.." is folded away, leaving the plain path.
  EXPECT_EQ(localMediaFile("file:///home/ana/x/../a.mp4?t=1#x"),
            std::filesystem::path("/home/ana/a.mp4"));
}

}  // namespace
}  // namespace kavro::outputs
