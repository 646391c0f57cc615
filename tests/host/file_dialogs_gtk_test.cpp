// The GTK open and save dialogs under a private Xvfb display: the filters they offer, modality to
// the program's window, the suggested name, the default extension and cancelling. The test plays
// the user: a timer finds the dialog, waits until it shows the wanted file and answers it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/platform/file_dialogs.hpp"
#include "tests/host/display_session.hpp"
#include "tests/host/temp_folder.hpp"

namespace kavro::host {
namespace {

// What the dialog showed when the test answered it.
struct Seen {
  bool shown = false;
  std::vector<std::string> filters;
  std::string currentName;
  bool modal = false;
  GtkWindow* parent = nullptr;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
};

// One answer of the user: prepare the chooser, then respond once `ready` holds.
struct Answer {
  std::function<void(GtkFileChooser*)> prepare;
  std::function<bool(GtkFileChooser*)> ready;
  int response = GTK_RESPONSE_CANCEL;
};

class Player {
 public:
  static constexpr const char* kAnswered = "kavro-test-answered";

  explicit Player(std::vector<Answer> answers) : answers_(std::move(answers)) {
    timer_ = g_timeout_add(20, &Player::tick, this);
  }
  ~Player() {
    if (timer_ != 0) g_source_remove(timer_);
  }
  std::vector<Seen> seen;

 private:
  static GtkFileChooserDialog* findDialog() {
    GList* windows = gtk_window_list_toplevels();
    GtkFileChooserDialog* found = nullptr;
    for (GList* item = windows; item != nullptr; item = item->next) {
      // A dialog that was answered may stay on screen a moment longer: skip it.
      if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) &&
          gtk_widget_get_visible(GTK_WIDGET(item->data)) &&
          g_object_get_data(G_OBJECT(item->data), kAnswered) == nullptr)
        found = GTK_FILE_CHOOSER_DIALOG(item->data);
    }
    g_list_free(windows);
    return found;
  }

  static gboolean tick(gpointer data) {
    auto* self = static_cast<Player*>(data);
    GtkFileChooserDialog* dialog = findDialog();
    if (dialog == nullptr || self->next_ >= self->answers_.size()) return G_SOURCE_CONTINUE;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    Answer& answer = self->answers_[self->next_];
    if (self->current_ != dialog) {
      self->current_ = dialog;
      Seen seen;
      seen.shown = true;
      GSList* filters = gtk_file_chooser_list_filters(chooser);
      for (GSList* f = filters; f != nullptr; f = f->next) {
        seen.filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
      }
      g_slist_free(filters);
      seen.action = gtk_file_chooser_get_action(chooser);
      if (seen.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gchar* name = gtk_file_chooser_get_current_name(chooser);
        seen.currentName = name != nullptr ? name : "";
        g_free(name);
      }
      seen.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
      seen.parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
      self->seen.push_back(seen);
      if (answer.prepare) answer.prepare(chooser);
      return G_SOURCE_CONTINUE;
    }
    if (answer.ready && !answer.ready(chooser)) return G_SOURCE_CONTINUE;
    ++self->next_;
    self->current_ = nullptr;
    g_object_set_data(G_OBJECT(dialog), kAnswered, self);
    gtk_dialog_response(GTK_DIALOG(dialog), answer.response);
    return G_SOURCE_CONTINUE;
  }

  std::vector<Answer> answers_;
  std::size_t next_ = 0;
  GtkFileChooserDialog* current_ = nullptr;
  guint timer_ = 0;
};

// Accepts `path` in an open dialog once the chooser has loaded its folder and selected it.
Answer choose(const std::string& path) {
  return Answer{
      [path](GtkFileChooser* chooser) { gtk_file_chooser_select_filename(chooser, path.c_str()); },
      [path](GtkFileChooser* chooser) {
        gchar* selected = gtk_file_chooser_get_filename(chooser);
        const bool done = selected != nullptr && path == selected;
        g_free(selected);
        return done;
      },
      GTK_RESPONSE_ACCEPT};
}

// Types `name` into a save dialog showing `folder`, and accepts.
Answer typeName(const std::string& folder, const std::string& name) {
  return Answer{[folder, name](GtkFileChooser* chooser) {
                  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
                  gtk_file_chooser_set_current_name(chooser, name.c_str());
                },
                [folder, name](GtkFileChooser* chooser) {
                  gchar* current = gtk_file_chooser_get_current_folder(chooser);
                  const bool done = current != nullptr && folder == current;
                  g_free(current);
                  // The chooser may still move to its own start folder after the first set
                  // (it loads folders asynchronously): set both again until they hold.
                  if (!done) {
                    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
                    gtk_file_chooser_set_current_name(chooser, name.c_str());
                  }
                  return done;
                },
                GTK_RESPONSE_ACCEPT};
}

std::optional<testing::VirtualDisplay> display;
std::string whyNot;

class GtkFileDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display) GTEST_SKIP() << whyNot;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "KAVRO dialog test");
    gtk_widget_show(window_);
    dialogs_ = createFileDialogs();
  }
  void TearDown() override {
    if (window_ != nullptr) gtk_widget_destroy(window_);
    while (gtk_events_pending()) gtk_main_iteration();
  }

  GtkWidget* window_ = nullptr;
  std::shared_ptr<FileDialogs> dialogs_;
  testing::TempFolder folder_;
};

TEST_F(GtkFileDialogsTest, OpenOffersTheFiltersModallyAndReturnsTheChosenFile) {
  const std::string song = folder_.write("hit song.MP3", "x");
  Player player({choose(song)});
  const auto chosen = dialogs_->openFile(files::assetDialogFilters(files::AssetKind::media));
  EXPECT_EQ(chosen, song);
  ASSERT_EQ(player.seen.size(), 1u);
  EXPECT_EQ(player.seen[0].filters, (std::vector<std::string>{"Media", "Images", "Videos"}));
  EXPECT_TRUE(player.seen[0].modal);
  EXPECT_EQ(player.seen[0].parent, GTK_WINDOW(window_));

  Player cancel({Answer{}});
  EXPECT_EQ(dialogs_->openFile({{"JSON", {"json"}}}), std::nullopt);
  ASSERT_EQ(cancel.seen.size(), 1u);
  EXPECT_EQ(cancel.seen[0].filters, std::vector<std::string>{"JSON"});
}

TEST_F(GtkFileDialogsTest, SaveSuggestsTheNameAndAddsTheDefaultExtension) {
  const std::string folder = folder_.path().string();
  const files::FileFilter json{"JSON", {"json"}};

  Player exact({typeName(folder, "kavro-diagnostics.json")});
  EXPECT_EQ(dialogs_->saveFile("kavro-diagnostics.json", json, "json"),
            folder + "/kavro-diagnostics.json");
  ASSERT_EQ(exact.seen.size(), 1u);
  EXPECT_EQ(exact.seen[0].action, GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_EQ(exact.seen[0].currentName, "kavro-diagnostics.json");
  EXPECT_EQ(exact.seen[0].filters, std::vector<std::string>{"JSON"});
  EXPECT_EQ(exact.seen[0].parent, GTK_WINDOW(window_));

  Player typed({typeName(folder, "report")});
  EXPECT_EQ(dialogs_->saveFile(" odd name ", json, "json"), folder + "/report.json");
  ASSERT_EQ(typed.seen.size(), 1u);
  EXPECT_EQ(typed.seen[0].currentName, " odd name ");

  // The completed name exists: the dialog opens again on it, so the user is asked before it is
  // replaced; cancelling there writes nothing.
  // The file appears only as the name is accepted: while it exists, the chooser's own inline
  // completion may turn the typed "report" into "report.json" and ask its own question.
  Answer accepted = typeName(folder, "report");
  accepted.ready = [this, ready = accepted.ready](GtkFileChooser* chooser) {
    if (!ready(chooser)) return false;
    folder_.write("report.json", "keep");
    return true;
  };
  Player again({accepted, Answer{}});
  EXPECT_EQ(dialogs_->saveFile("x.json", json, "json"), std::nullopt);
  ASSERT_EQ(again.seen.size(), 2u);
  EXPECT_EQ(again.seen[1].currentName, "report.json");
}

TEST_F(GtkFileDialogsTest, RunAsideKeepsTheWindowLoopTurning) {
  bool ticked = false;
  const guint timer = g_timeout_add(
      10,
      [](gpointer data) {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &ticked);
  dialogs_->runAside([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
  EXPECT_TRUE(ticked);
  if (!ticked) g_source_remove(timer);

  EXPECT_THROW(dialogs_->runAside([] { throw std::runtime_error("download broke"); }),
               std::runtime_error);
}

}  // namespace
}  // namespace kavro::host

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // GTK's own dialog, not a desktop portal, so that the test can answer it.
  ::unsetenv("GTK_USE_PORTAL");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("GSETTINGS_BACKEND", "memory", 1);  // no session bus for settings here
  // Listing the tests (test discovery) needs no display.
  if (!GTEST_FLAG_GET(list_tests)) {
    if (auto started = kavro::host::testing::VirtualDisplay::start(kavro::host::whyNot)) {
      kavro::host::display.emplace(std::move(*started));
    }
  }
  if (kavro::host::display) {
    ::setenv("DISPLAY", kavro::host::display->name().c_str(), 1);
    if (!gtk_init_check(&argc, &argv)) {
      kavro::host::whyNot = "GTK could not open the virtual display";
      kavro::host::display.reset();
    }
  }
  const int result = RUN_ALL_TESTS();
  kavro::host::display.reset();
  return result;
}
