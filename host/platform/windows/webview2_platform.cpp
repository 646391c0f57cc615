// The Windows window: Win32 and Microsoft WebView2. Built only by the Windows configuration
// (with the WebView2 SDK); it implements the same DesktopPlatform as the GTK backend.
#ifdef _WIN32

#include <WebView2.h>
#include <WebView2EnvironmentOptions.h>
#include <shellapi.h>
#include <windows.h>
#include <wrl.h>

#include <iostream>

#include "core/common/json_parse.hpp"
#include "host/page_script.hpp"
#include "host/platform/desktop_platform.hpp"
#include "host/platform/process.hpp"

namespace kavro::host {
namespace {

using Microsoft::WRL::Callback;
using Microsoft::WRL::ComPtr;

// WM_APP starts the range reserved for a program's own messages, so this cannot clash with a
// system message. Its LPARAM carries a heap-allocated task from post() to messageProc.
constexpr UINT kTaskMessage = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"KavroDesktopWindow";
// Tasks have a window class of their own, so posting does not depend on the visible window: that
// one exists only from run() until it is destroyed.
constexpr wchar_t kMessageClass[] = L"KavroDesktopMessages";
// Sounds and speech start from live events, never from a click, so the page may play audio
// without a user gesture.
constexpr wchar_t kBrowserArguments[] = L"--autoplay-policy=no-user-gesture-required";

// The editing entries of the webview's context menu (by their unlocalised names); everything else
// (Back, Forward, Reload, Save as, Print, Inspect) belongs to a browser, not to this app.
bool isEditingMenuItem(std::wstring_view name) {
  for (std::wstring_view editing : {L"cut", L"copy", L"paste", L"pasteAndMatchStyle", L"selectAll",
                                    L"undo", L"redo", L"emoji", L"spellCheck"}) {
    if (name == editing) return true;
  }
  return false;
}

// Keeps only the editing entries; true when any is left to show.
bool trimToEditingItems(ICoreWebView2ContextMenuItemCollection* items) {
  UINT32 count = 0;
  items->get_Count(&count);
  bool kept = false;
  // Walks from the end because removing an entry shifts the ones after it. With Back, Copy and
  // Print, index 2 goes first, Copy at 1 stays, and index 0 is still Back when its turn comes.
  for (UINT32 index = count; index-- > 0;) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->GetValueAtIndex(index, &item))) continue;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind;
    item->get_Kind(&kind);
    // Separators stay but do not count as something to show, so a menu with nothing else left
    // still returns false.
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) continue;
    LPWSTR name = nullptr;
    item->get_Name(&name);
    const bool editing = name != nullptr && isEditingMenuItem(name);
    // The name was allocated for the caller, so it is freed here, after the comparison has used
    // it.
    CoTaskMemFree(name);
    if (editing) {
      kept = true;
    } else {
      items->RemoveValueAtIndex(index);
    }
  }
  return kept;
}

// WebView2 posts plain messages; replies find their promise by id.
constexpr std::string_view kTransport = R"JS(
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  let nextId = 1;
  const waiting = new Map();
  webview.addEventListener("message", (event) => {
    const reply = event.data;
    if (!reply || !waiting.has(reply.id)) return;
    const settle = waiting.get(reply.id);
    waiting.delete(reply.id);
    settle(reply);
  });
  const post = (message) =>
    new Promise((resolve) => {
      const id = nextId++;
      waiting.set(id, resolve);
      webview.postMessage({ ...message, id });
    });
)JS";

std::wstring wide(std::string_view text) {
  // A length of 0 would make the conversion fail, so empty text returns early. The length passed
  // leaves out the terminating NUL, which std::wstring adds by itself.
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string narrow(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // A length of -1 makes the size include the terminating NUL: "abc" gives 4, so the string gets 3
  // characters, and the NUL written by the second call lands on the string's own terminator.
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::string systemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When no text was found the buffer is still null; narrow() turns that into an empty string, and
  // the fixed sentence below is used.
  std::string message = narrow(buffer);
  if (buffer != nullptr) LocalFree(buffer);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message.empty() ? "The address could not be opened." : message;
}

class ShellUrlOpener final : public UrlOpener {
 public:
  std::optional<std::string> open(const std::string& uri) override {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns a number dressed as a handle: values above 32 mean success, the rest
    // are errors. An empty optional is this interface's way of saying that the link was opened.
    if (result > 32) return std::nullopt;
    return systemMessage(GetLastError());
  }
};

std::string dumpJson(const Json& value) {
  // Text with invalid UTF-8 gets replacement characters; the default handler would throw instead.
  // The indent of -1 keeps the JSON on one line.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Everything that touches the window or the webview belongs on one thread, the one that calls
// initialise() and then run(). Other threads come in through post(), whose tasks are carried out
// by the message loop in run(). A start-up failure is stored in failure_ and the window destroyed,
// which ends the loop and lets run() return the reason.
class WebView2Platform final : public DesktopPlatform {
 public:
  // A given opener is borrowed and has to outlive this object; without one, links go to the
  // system's handler through systemOpener_.
  explicit WebView2Platform(UrlOpener* opener)
      : opener_(opener != nullptr ? opener : &systemOpener_) {}

  bool initialise(int& /*argc*/, char**& /*argv*/) override {
    // WebView2 needs a single-threaded apartment with a message loop. This fails if the thread was
    // already set up as multithreaded.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return false;
    // Has to come before the first window is created, since a window takes its DPI awareness at
    // creation.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    instance_ = GetModuleHandleW(nullptr);

    WNDCLASSEXW messages{sizeof(WNDCLASSEXW)};
    messages.lpfnWndProc = messageProc;
    messages.hInstance = instance_;
    messages.lpszClassName = kMessageClass;
    RegisterClassExW(&messages);
    // A child of HWND_MESSAGE is never shown and gets no broadcasts; it exists to receive posted
    // tasks.
    messageWindow_ = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     instance_, nullptr);

    WNDCLASSEXW window{sizeof(WNDCLASSEXW)};
    window.lpfnWndProc = windowProc;
    window.hInstance = instance_;
    window.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
    window.lpszClassName = kWindowClass;
    // The result of registering the first class needs no check of its own: without that class the
    // message window could not be created and would be null here.
    return messageWindow_ != nullptr && RegisterClassExW(&window) != 0;
  }

  UrlOpener& urlOpener() override { return *opener_; }

  void post(std::function<void()> task) override {
    // The task crosses the message queue as a bare pointer, so it lives on the heap. Once posting
    // succeeds, messageProc owns it; if posting fails, nobody else will free it.
    auto* boxed = new std::function<void()>(std::move(task));
    if (!PostMessageW(messageWindow_, kTaskMessage, 0, reinterpret_cast<LPARAM>(boxed))) {
      delete boxed;
    }
  }

  void quit() override {
    // DestroyWindow works only on the thread that created the window, so the request is passed on
    // as a task. If that task runs while there is no window, the flag keeps the request for run()
    // to find.
    post([this] {
      if (window_ != nullptr) {
        DestroyWindow(window_);
      } else {
        quitRequested_ = true;
      }
    });
  }

  std::optional<std::string> run(const WindowSetup& setup) override;

 private:
  static LRESULT CALLBACK messageProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kTaskMessage) {
      // Takes back the ownership that post() gave up, so the task is freed when this block ends.
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
      (*task)();
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Still null for messages sent before WM_NCCREATE has stored the pointer, and WM_GETMINMAXINFO
    // is one of those. That is why the cases below check it.
    auto* self = reinterpret_cast<WebView2Platform*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
      case WM_NCCREATE: {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        // This is the last argument of CreateWindowExW in run(), the platform object itself.
        // Breaking out to DefWindowProcW matters: creation stops if WM_NCCREATE is not answered
        // with TRUE.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
      }
      case WM_GETMINMAXINFO:
        if (self != nullptr && self->setup_ != nullptr) {
          // The smallest inner area, in logical pixels scaled to this monitor, plus the frame.
          const auto& window = self->setup_->description->window;
          const SIZE outer = self->outerSize(window.minWidth, window.minHeight);
          auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
          limits->ptMinTrackSize.x = outer.cx;
          limits->ptMinTrackSize.y = outer.cy;
        }
        return 0;
      case WM_SIZE:
        if (self != nullptr) self->fitWebView();
        return 0;
      case WM_DPICHANGED: {
        // Windows proposes a rectangle that suits the new monitor's scale. Taking it over also
        // leads to WM_SIZE, which refits the webview.
        const auto* suggested = reinterpret_cast<RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_DESTROY:
        if (self != nullptr) {
          // The controller is closed while its parent window still exists. Clearing the pointers
          // then turns later calls of fitWebView() and reply() into no-ops.
          if (self->controller_) self->controller_->Close();
          self->controller_.Reset();
          self->webview_.Reset();
          self->window_ = nullptr;
        }
        // Puts WM_QUIT in the queue, which ends the loop in run(). Every way of closing the window
        // comes through here, failures included.
        PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  SIZE outerSize(int innerWidth, int innerHeight) const {
    // While CreateWindowExW is still running, window_ is not assigned yet, so sizes asked for
    // during creation are worked out at the default of 96 DPI.
    const UINT dpi = window_ != nullptr ? GetDpiForWindow(window_) : USER_DEFAULT_SCREEN_DPI;
    // Logical pixels become physical ones: a width of 800 on a monitor at 144 DPI gives 800 * 144
    // / 96 = 1200. The frame is added afterwards at the same DPI.
    RECT rect{0, 0, MulDiv(innerWidth, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
              MulDiv(innerHeight, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
    AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
  }

  void fitWebView() {
    // WM_SIZE arrives before the controller has been created and may arrive again later, so both
    // states have to be accepted.
    if (!controller_ || window_ == nullptr) return;
    RECT bounds;
    GetClientRect(window_, &bounds);
    controller_->put_Bounds(bounds);
  }

  bool ownOrigin(const std::string& source) const {
    for (const std::string& origin : setup_->origins) {
      // The slash keeps a longer origin from passing as a shorter one: an origin ending in port 80
      // must not match a page on port 8080.
      if (source == origin || source.rfind(origin + "/", 0) == 0) return true;
    }
    return false;
  }

  void reply(const Json& message, Json answer) {
    // A command may finish after the window has gone; its answer is then dropped.
    if (!webview_) return;
    // The page's script finds the waiting promise by this id, so it is copied back unchanged.
    answer["id"] = message.value("id", Json());
    webview_->PostWebMessageAsJson(wide(dumpJson(answer)).c_str());
  }

  void onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR sourceText = nullptr;
    LPWSTR jsonText = nullptr;
    args->get_Source(&sourceText);
    args->get_WebMessageAsJson(&jsonText);
    const std::string source = narrow(sourceText);
    // Deeper than the limit is refused like any unreadable message: it has no id to answer.
    common::ParsedJson parsed = common::parseJsonLimited(narrow(jsonText));
    CoTaskMemFree(sourceText);
    CoTaskMemFree(jsonText);
    // Unreadable text becomes a null value, which has no secret and is turned away below. The
    // object check on the next line is needed because value() throws on anything that is not an
    // object.
    Json message = parsed.ok() ? std::move(*parsed.value) : Json();
    const Json secret = message.is_object() ? message.value("secret", Json()) : Json();
    // Both conditions must hold: the session's secret in the message and one of our origins as its
    // source. A refused message gets no reply, so its promise in the page stays open.
    if (!secret.is_string() || secret.get<std::string>() != setup_->sessionSecret ||
        !ownOrigin(source)) {
      return;
    }
    const Json kind = message.value("kind", Json());
    if (kind == "painted") {
      // The page may report this again, after a reload for instance, but onFirstPaint runs once at
      // most.
      if (!painted_ && setup_->onFirstPaint) setup_->onFirstPaint();
      painted_ = true;
      reply(message, Json{{"ok", true}, {"value", nullptr}});
    } else if (kind == "link") {
      const Json url = message.value("url", Json());
      // An address with another scheme is not opened. The reply is the same either way, so the
      // page does not learn whether a link was opened.
      if (url.is_string() && isExternalLinkScheme(url.get<std::string>())) {
        openExternally(url.get<std::string>());
      }
      reply(message, Json{{"ok", true}, {"value", nullptr}});
    } else if (kind == "invoke" && message.value("name", Json()).is_string()) {
      // The answer comes through a callback, so the message is captured by value: the local one is
      // gone when this method returns. The callback uses the webview, so it has to run on the
      // window's thread.
      setup_->commands->submit(message["name"].get<std::string>(), message.value("args", Json()),
                               [this, message](runtime::NativeReply result) {
                                 Json answer = Json::object();
                                 // The page gets "ok" with either a value or a refusal, never
                                 // both.
                                 answer["ok"] = result.ok;
                                 if (result.ok) {
                                   answer["value"] = std::move(result.value);
                                 } else {
                                   answer["refusal"] = std::move(result.refusal);
                                 }
                                 reply(message, std::move(answer));
                               });
    }
  }

  void openExternally(const std::string& uri) {
    if (auto error = opener_->open(uri)) {
      std::cerr << "kavro-desktop: could not open a link: " << *error << '\n';
    }
  }

  HRESULT onController(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
      // Stored before the window is destroyed, because that ends the loop and run() then returns
      // this text. S_OK is still returned, since the failure has been dealt with here.
      failure_ = "the webview could not be created";
      DestroyWindow(window_);
      return S_OK;
    }
    // The controller is only lent to this callback; the assignment adds the reference that keeps
    // it alive.
    controller_ = controller;
    controller_->get_CoreWebView2(&webview_);
    const WindowDescription& window = setup_->description->window;

    ComPtr<ICoreWebView2Settings> settings;
    webview_->get_Settings(&settings);
    settings->put_IsScriptEnabled(window.scripting);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_IsZoomControlEnabled(window.zoomHotkeys);
    settings->put_IsStatusBarEnabled(FALSE);
    wchar_t devTools[8] = {};
    const bool developer = GetEnvironmentVariableW(L"KAVRO_DEVTOOLS", devTools, 8) > 0 &&
                           std::wstring_view(devTools) == L"1";
    settings->put_AreDevToolsEnabled(developer);
    // The developer build keeps the browser's full menu (with Inspect).
    ComPtr<ICoreWebView2_11> menus;
    // A WebView2 runtime without this newer interface makes As() fail, and the standard menu is
    // then left as it is.
    if (!developer && SUCCEEDED(webview_.As(&menus))) {
      EventRegistrationToken menuToken;
      menus->add_ContextMenuRequested(
          Callback<ICoreWebView2ContextMenuRequestedEventHandler>(
              [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                ComPtr<ICoreWebView2ContextMenuItemCollection> items;
                if (SUCCEEDED(args->get_MenuItems(&items)) && !trimToEditingItems(items.Get())) {
                  // Handled without a menu of our own means that none appears, which is better
                  // than an empty one.
                  args->put_Handled(TRUE);
                }
                return S_OK;
              })
              .Get(),
          &menuToken);
    }

    const std::string script = pageScript(setup_->origins, setup_->sessionSecret, kTransport);
    // Runs in each new document before the page's own scripts, so it has to be registered before
    // Navigate below for the first page to have it.
    webview_->AddScriptToExecuteOnDocumentCreated(wide(script).c_str(), nullptr);

    // One variable serves several registrations, each overwriting the last. The tokens are needed
    // only to remove a handler, and these stay for the webview's whole life.
    EventRegistrationToken token;
    webview_->add_WebMessageReceived(
        Callback<ICoreWebView2WebMessageReceivedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
              onWebMessage(args);
              return S_OK;
            })
            .Get(),
        &token);
    // There is exactly one window: a page that asks for another gets the system's handler.
    webview_->add_NewWindowRequested(
        Callback<ICoreWebView2NewWindowRequestedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              LPWSTR uri = nullptr;
              args->get_Uri(&uri);
              const std::string address = narrow(uri);
              CoTaskMemFree(uri);
              if (isExternalLinkScheme(address)) openExternally(address);
              // Set for refused addresses too; otherwise WebView2 would open a window of its own
              // for them.
              args->put_Handled(TRUE);
              return S_OK;
            })
            .Get(),
        &token);
    // A file dropped on the window would otherwise replace the whole app with that file.
    webview_->add_NavigationStarting(
        Callback<ICoreWebView2NavigationStartingEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              LPWSTR uri = nullptr;
              args->get_Uri(&uri);
              // This applies to every navigation of the main page, so the address in setup_->url
              // cannot be a file: one either.
              if (uri != nullptr && std::wstring_view(uri).starts_with(L"file:")) {
                args->put_Cancel(TRUE);
              }
              CoTaskMemFree(uri);
              return S_OK;
            })
            .Get(),
        &token);
    webview_->add_ProcessFailed(
        Callback<ICoreWebView2ProcessFailedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
              COREWEBVIEW2_PROCESS_FAILED_KIND kind;
              args->get_ProcessFailedKind(&kind);
              // The count is never reset, so a page that keeps crashing its renderer is reloaded
              // three times over the object's life and then left alone, instead of looping.
              if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED && reloads_ < 3) {
                ++reloads_;
                webview_->Reload();
              }
              return S_OK;
            })
            .Get(),
        &token);
    if (setup_->trace) {
      webview_->add_NavigationCompleted(
          Callback<ICoreWebView2NavigationCompletedEventHandler>(
              [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                setup_->trace("page loaded");
                return S_OK;
              })
              .Get(),
          &token);
    }
    // The size messages from creating and showing the window came before there was a controller,
    // so the webview gets its first bounds here.
    fitWebView();
    // Comes last, so that the settings, the script and the handlers are in place when the first
    // page loads.
    webview_->Navigate(wide(setup_->url).c_str());
    return S_OK;
  }

  ShellUrlOpener systemOpener_;
  UrlOpener* opener_;
  HINSTANCE instance_ = nullptr;
  HWND messageWindow_ = nullptr;
  HWND window_ = nullptr;
  // Borrowed from the caller of run(), for the duration of that call.
  const WindowSetup* setup_ = nullptr;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  std::optional<std::string> failure_;
  bool painted_ = false;
  bool quitRequested_ = false;
  int reloads_ = 0;
};

// Shows the window first, then creates the webview in two asynchronous steps, environment and
// controller. Their callbacks are delivered by the message loop at the end, so the order is: start
// the creation, then pump messages.
std::optional<std::string> WebView2Platform::run(const WindowSetup& setup) {
  setup_ = &setup;
  const WindowDescription& description = setup.description->window;
  // Created at the system's default place (not centred), then sized so that the inner area is
  // the described size at this monitor's scale.
  window_ = CreateWindowExW(0, kWindowClass, wide(description.title).c_str(), WS_OVERLAPPEDWINDOW,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                            nullptr, instance_, this);
  if (window_ == nullptr)
    return "the window could not be created: " + systemMessage(GetLastError());
  // Now that window_ is set, this uses the DPI of the monitor on which the window really opened.
  const SIZE outer = outerSize(description.width, description.height);
  SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER);
  ShowWindow(window_, SW_SHOWNORMAL);
  if (description.focused) SetForegroundWindow(window_);
  if (setup.trace) setup.trace("window shown");

  // The webview keeps its own data beside the runtime's store (never next to the executable,
  // which may sit in a read-only folder).
  const std::wstring dataDir = wide(setup.webviewDataDir);
  auto options = Microsoft::WRL::Make<CoreWebView2EnvironmentOptions>();
  options->put_AdditionalBrowserArguments(kBrowserArguments);
  const HRESULT created = CreateCoreWebView2EnvironmentWithOptions(
      nullptr, dataDir.empty() ? nullptr : dataDir.c_str(), options.Get(),
      Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [this](HRESULT result, ICoreWebView2Environment* environment) {
            // Reported through failure_ because this runs inside the loop, when run() can no
            // longer return directly.
            if (FAILED(result) || environment == nullptr) {
              failure_ = "WebView2 is not available";
              DestroyWindow(window_);
              return S_OK;
            }
            // Starts the second step with our window as the webview's parent; onController does
            // the rest of the setup.
            return environment->CreateCoreWebView2Controller(
                window_, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                             [this](HRESULT controllerResult, ICoreWebView2Controller* controller) {
                               return onController(controllerResult, controller);
                             })
                             .Get());
          })
          .Get());
  if (FAILED(created)) {
    DestroyWindow(window_);
    return "WebView2 is not available";
  }
  // Catches a quit request whose task ran before the window existed. The loop below then finds
  // WM_QUIT and ends.
  if (quitRequested_) DestroyWindow(window_);

  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 on an error; comparing with > 0 stops on both. Tasks
  // from post() are dispatched here as well.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  setup_ = nullptr;
  // Empty after an ordinary close, otherwise the reason why the webview never came up.
  return failure_;
}

}  // namespace

namespace platform {
// no_window_windows.cpp defines this function and createDesktopPlatform too, so a program can link
// only one of the two files.
bool displayAvailable() {
  return true;
}
}  // namespace platform

std::unique_ptr<DesktopPlatform> createDesktopPlatform(UrlOpener* opener) {
  return std::make_unique<WebView2Platform>(opener);
}

}  // namespace kavro::host

#endif  // _WIN32
