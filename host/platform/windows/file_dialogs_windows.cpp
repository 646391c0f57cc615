// The open and save dialogs on Windows: the shell's IFileOpenDialog and IFileSaveDialog, modal
// to the program's window. Paths travel as UTF-8; a path that is not valid UTF-16 gets U+FFFD
// for its unpaired surrogates.
#include <shobjidl.h>
#include <windows.h>
#include <wrl/client.h>

#include <exception>
#include <thread>

#include "host/platform/file_dialogs.hpp"

namespace kavro::host {
namespace {

using Microsoft::WRL::ComPtr;

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();  // the terminating NUL
  return out;
}

// COM for the calling (window) thread; the window code normally has it already.
class ComScope {
 public:
  ComScope()
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

// The filter table in the form the dialog takes: "Audio" → "*.mp3;*.wav;…".
class FilterSpecs {
 public:
  explicit FilterSpecs(const std::vector<files::FileFilter>& filters) {
    for (const auto& filter : filters) {
      names_.push_back(widen(filter.name));
      std::wstring pattern;
      for (const auto& extension : filter.extensions) {
        if (!pattern.empty()) pattern += L';';
        pattern += L"*." + widen(extension);
      }
      patterns_.push_back(std::move(pattern));
    }
    for (std::size_t i = 0; i < names_.size(); ++i) {
      specs_.push_back(COMDLG_FILTERSPEC{names_[i].c_str(), patterns_[i].c_str()});
    }
  }
  UINT count() const { return static_cast<UINT>(specs_.size()); }
  const COMDLG_FILTERSPEC* data() const { return specs_.data(); }

 private:
  std::vector<std::wstring> names_;
  std::vector<std::wstring> patterns_;
  std::vector<COMDLG_FILTERSPEC> specs_;
};

// Shows the dialog; the chosen file system path, or nothing when cancelled or unavailable.
std::optional<std::string> showDialog(IFileDialog* dialog) {
  if (FAILED(dialog->Show(GetActiveWindow()))) return std::nullopt;  // includes cancel
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(&item))) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
  std::string chosen = narrow(path);
  CoTaskMemFree(path);
  return chosen;
}

class WindowsFileDialogs final : public FileDialogs {
 public:
  std::optional<std::string> openFile(const std::vector<files::FileFilter>& filters) override {
    ComScope com;
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&dialog)))) {
      return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
    const FilterSpecs specs(filters);
    if (specs.count() > 0) {
      dialog->SetFileTypes(specs.count(), specs.data());
      dialog->SetFileTypeIndex(1);  // the first filter is preselected
    }
    return showDialog(dialog.Get());
  }

  std::optional<std::string> saveFile(const std::string& suggestedName,
                                      const files::FileFilter& filter,
                                      const std::string& defaultExtension) override {
    ComScope com;
    ComPtr<IFileSaveDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&dialog)))) {
      return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT);
    const FilterSpecs specs({filter});
    dialog->SetFileTypes(specs.count(), specs.data());
    dialog->SetFileTypeIndex(1);
    // The dialog appends it to a typed name without an extension.
    dialog->SetDefaultExtension(widen(defaultExtension).c_str());
    dialog->SetFileName(widen(suggestedName).c_str());
    return showDialog(dialog.Get());
  }

  void runAside(const std::function<void()>& work) override {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (done == nullptr) {
      work();
      return;
    }
    std::exception_ptr failure;
    std::thread worker([&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      SetEvent(done);
    });
    // The window keeps handling its messages until the work is done; a quit request that
    // arrives meanwhile is posted again for the main loop.
    bool quit = false;
    int quitCode = 0;
    while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
          quit = true;
          quitCode = static_cast<int>(message.wParam);
          continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    worker.join();
    CloseHandle(done);
    if (quit) PostQuitMessage(quitCode);
    if (failure) std::rethrow_exception(failure);
  }
};

}  // namespace

std::shared_ptr<FileDialogs> createFileDialogs() {
  return std::make_shared<WindowsFileDialogs>();
}

}  // namespace kavro::host
