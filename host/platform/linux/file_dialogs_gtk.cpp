// The open and save dialogs on Linux: GtkFileChooserNative (the desktop portal's dialog where
// one runs, else GTK's own), modal to the program's window.
#include <gtk/gtk.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <thread>

#include "host/files/local_asset.hpp"
#include "host/platform/file_dialogs.hpp"

namespace kavro::host {
namespace {

// The program's one visible main window, found among the toplevels so that the dialog can be
// modal to it without the window code handing it over.
GtkWindow* programWindow() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
        !gtk_widget_get_visible(GTK_WIDGET(window)) ||
        gtk_window_get_transient_for(window) != nullptr) {
      continue;
    }
    found = window;
    if (gtk_window_is_active(window)) break;
  }
  g_list_free(windows);
  return found;
}

// "*.[mM][pP]3": the extension check ignores letter case, so the filter does too.
std::string caseInsensitivePattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = static_cast<char>(g_ascii_tolower(c));
    const char upper = static_cast<char>(g_ascii_toupper(c));
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

void addFilter(GtkFileChooser* chooser, const files::FileFilter& filter) {
  GtkFileFilter* gtkFilter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtkFilter, filter.name.c_str());
  for (const std::string& extension : filter.extensions) {
    gtk_file_filter_add_pattern(gtkFilter, caseInsensitivePattern(extension).c_str());
  }
  gtk_file_chooser_add_filter(chooser, gtkFilter);  // the chooser takes the reference
}

class NativeChooser {
 public:
  explicit NativeChooser(GtkFileChooserAction action)
      : native_(gtk_file_chooser_native_new(nullptr, programWindow(), action, nullptr, nullptr)) {
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native_), TRUE);
  }
  ~NativeChooser() { g_object_unref(native_); }
  NativeChooser(const NativeChooser&) = delete;
  NativeChooser& operator=(const NativeChooser&) = delete;

  GtkFileChooser* chooser() { return GTK_FILE_CHOOSER(native_); }

  // The chosen local file, or nothing when cancelled.
  std::optional<std::string> run() {
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native_)) != GTK_RESPONSE_ACCEPT) return {};
    gchar* name = gtk_file_chooser_get_filename(chooser());
    if (name == nullptr) return {};  // not a local file
    std::string path(name);
    g_free(name);
    return path;
  }

 private:
  GtkFileChooserNative* native_;
};

class GtkFileDialogs final : public FileDialogs {
 public:
  std::optional<std::string> openFile(const std::vector<files::FileFilter>& filters) override {
    NativeChooser dialog(GTK_FILE_CHOOSER_ACTION_OPEN);
    for (const auto& filter : filters) addFilter(dialog.chooser(), filter);
    return dialog.run();
  }

  std::optional<std::string> saveFile(const std::string& suggestedName,
                                      const files::FileFilter& filter,
                                      const std::string& defaultExtension) override {
    std::string name = suggestedName;
    std::string folder;
    for (;;) {
      NativeChooser dialog(GTK_FILE_CHOOSER_ACTION_SAVE);
      gtk_file_chooser_set_do_overwrite_confirmation(dialog.chooser(), TRUE);
      addFilter(dialog.chooser(), filter);
      if (!folder.empty()) gtk_file_chooser_set_current_folder(dialog.chooser(), folder.c_str());
      gtk_file_chooser_set_current_name(dialog.chooser(), name.c_str());
      std::optional<std::string> chosen = dialog.run();
      if (!chosen) return {};
      const std::string segment = files::lastPathSegment(*chosen, files::PathStyle::posix);
      if (files::segmentExtension(segment) || defaultExtension.empty()) return chosen;
      // GTK adds no extension of its own. The completed name is new: when a file of that name
      // exists, the dialog opens again on it so that the user is asked before it is replaced.
      const std::string completed = *chosen + "." + defaultExtension;
      std::error_code error;
      if (!std::filesystem::exists(completed, error)) return completed;
      folder = std::filesystem::path(completed).parent_path().string();
      gchar* display =
          g_filename_display_name(std::filesystem::path(completed).filename().string().c_str());
      name = display;
      g_free(display);
    }
  }

  void runAside(const std::function<void()>& work) override {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      done.store(true);
      g_main_context_wakeup(nullptr);
    });
    // The window keeps drawing and the page keeps running; commands that arrive meanwhile wait
    // in the command queue, or run here when the command lets them (a download).
    while (!done.load()) g_main_context_iteration(nullptr, TRUE);
    worker.join();
    if (failure) std::rethrow_exception(failure);
  }
};

}  // namespace

std::shared_ptr<FileDialogs> createFileDialogs() {
  return std::make_shared<GtkFileDialogs>();
}

}  // namespace kavro::host
