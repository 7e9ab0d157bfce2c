/*
 * Runs the Windows side of the application: one main window, its web view, the tray icon and the
 * message loop. The window must be built before the tray is added or the loop is run, since both
 * use its handle. Window messages come back through on_window_message, which turns them into
 * setup, focus, tray and menu actions and calls the registered events. Everything ends through a
 * posted quit message, after which run returns the exit code.
 */
#include "platform/windows/win_shell.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <iostream>
#include <stdexcept>

#include "platform/windows/text.h"
#include "platform/windows/web_request.h"
#include "platform/windows/webview2_loader.h"

namespace velt::host::windows_shell {

namespace fs = std::filesystem;

namespace {

constexpr UINT setup_message = WM_APP + 2;
constexpr int icon_resource = 1;

// On truncation the call returns the full buffer size, so only a smaller result is a complete
// path. Otherwise the buffer doubles, from 260 to 520 and so on.
std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) throw std::runtime_error("cannot find the program's own path");
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string current_dir() {
  // Given no buffer, the call returns the length with the terminator; the second call returns it
  // without. For C:\a that is 5 and then 4, hence the resize.
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring d(n, L'\0');
  const DWORD got = GetCurrentDirectoryW(n, d.data());
  d.resize(got);
  return narrow(d);
}

}  // namespace

fs::path known_folder(const GUID& folder, const std::string& app_id) {
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(folder, KF_FLAG_DEFAULT, nullptr, &path);
  if (FAILED(hr) || !path) {
    // The shell requires the pointer to be freed even after a failure, and freeing null does
    // nothing.
    CoTaskMemFree(path);
    throw std::runtime_error("no per-user application-data folder");
  }
  fs::path p(path);
  CoTaskMemFree(path);
  return p / widen(app_id);
}

WinShell::WinShell(std::string app_id, std::string product_name, Options options)
    : app_id_(std::move(app_id)), product_name_(std::move(product_name)), options_(std::move(options)) {}

// The tray icon and the web view both depend on the window, so they go before it. The icons are
// destroyed last because the window and the tray were given their handles.
WinShell::~WinShell() {
  tray_.reset();
  menu_.reset();
  web_view_.reset();
  window_.reset();
  if (big_icon_) DestroyIcon(big_icon_);
  if (small_icon_) DestroyIcon(small_icon_);
}

bool WinShell::register_single_instance(const std::vector<std::string>& args) {
  instance_ = SingleInstance::acquire(app_id_, Handover{args, current_dir()});
  if (!instance_) return false;
  instance_->set_handler([this](const Handover& h) {
    if (events_.second_instance) events_.second_instance(h.args, h.cwd);
  });
  return true;
}

void WinShell::register_notifications() {
  // Toasts, the taskbar and the Start-menu shortcut group under this identity.
  const std::wstring aumid = widen(app_id_);
  SetCurrentProcessExplicitAppUserModelID(aumid.c_str());
  toaster_.emplace(aumid);
}

// A failure is stored instead of thrown, so the program still starts. It surfaces when autostart
// is first used, through the accessor below.
void WinShell::register_autostart(const std::vector<std::string>& launch_args) {
  try {
    std::vector<std::wstring> args;
    for (const std::string& a : launch_args) args.push_back(widen(a));
    autostart_.emplace(HKEY_CURRENT_USER, widen(product_name_), command_line(own_path(), args));
  } catch (const std::exception& e) {
    autostart_error_ = e.what();
  }
}

const RunKeyAutostart& WinShell::autostart() const {
  if (!autostart_) throw std::runtime_error(autostart_error_.empty() ? "autostart not registered" : autostart_error_);
  return *autostart_;
}

void WinShell::autostart_enable() { autostart().enable(); }
void WinShell::autostart_disable() { autostart().disable(); }
bool WinShell::autostart_is_enabled() { return autostart().is_enabled(); }

void WinShell::build(const WindowConfig& config, const PageConfig& page) {
  std::optional<RuntimeClient> runtime;
  if (options_.web_view) {
    // The search comes before any window is created, so a missing runtime is reported without an
    // empty window appearing.
    runtime = find_runtime();
    if (!runtime) throw std::runtime_error(runtime_missing_message);
  }

  HINSTANCE inst = GetModuleHandleW(nullptr);
  big_icon_ = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(icon_resource), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  small_icon_ = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(icon_resource), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  if (!big_icon_ || !small_icon_) throw std::runtime_error("the bundle has an icon");

  window_label_ = config.label;
  window_ = std::make_unique<MainWindow>(config, big_icon_, small_icon_);
  window_->on_close([this] { return events_.close_requested && events_.close_requested(window_label_); });
  window_->on_message([this](UINT msg, WPARAM wp, LPARAM lp) { return on_window_message(msg, wp, lp); });
  // Explorer broadcasts this message when the taskbar is created anew, for example after a crash.
  // Its number is assigned at run time, so it cannot be a constant.
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");

  if (runtime) {
    const fs::path data = known_folder(FOLDERID_LocalAppData, app_id_);
    fs::create_directories(data);
    Notify notify = [this](const std::string& title, const std::string& body) {
      if (!toaster_) return;
      try {
        toaster_->show(title, body);
      } catch (const std::exception& e) {
        std::cerr << "velt-host: " << e.what() << "\n";
      }
    };
    web_view_ = std::make_unique<WebView>(
        window_->hwnd(), *runtime, data.wstring(), page, std::wstring(app_origin_prefix) + widen(config.url),
        std::move(notify), [this](const std::string& message) {
          report_fatal("Velt could not start: " + message);
          // Inside this class the name means the member function, which posts a quit message, and
          // not the C library's exit. The loop therefore ends normally and destructors still run.
          exit(1);
        });
    window_->on_resize([this](const RECT& client) {
      if (web_view_) web_view_->resize(client);
    });
  }
}

std::optional<LRESULT> WinShell::on_window_message(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == setup_message) {
    if (auto setup = std::move(setup_)) setup();
    return 0;
  }
  if (msg == WM_SETFOCUS && web_view_) {
    // The window got the keyboard (shown, brought forward, clicked): the page takes it.
    web_view_->focus();
    return 0;
  }
  if (msg == tray_callback_message) {
    const UINT what = LOWORD(lp);
    if (what == WM_CONTEXTMENU) {
      if (tray_ && menu_) tray_->show_menu(*menu_);
      return 0;
    }
    if (const auto e = tray_event_for(what); e && events_.tray_event) events_.tray_event(*e);
    return 0;
  }
  // A zero high word marks a menu command, while accelerators have 1 there. Ids the tray menu does
  // not know fall through to the checks below.
  if (msg == WM_COMMAND && HIWORD(wp) == 0 && menu_) {
    if (const auto id = menu_->item_for(LOWORD(wp))) {
      if (events_.menu_event) events_.menu_event(*id);
      return 0;
    }
  }
  // Registration returns zero on failure, which is also the number of WM_NULL, so zero must not be
  // compared. The tray icon is added again because the new taskbar has lost it.
  if (taskbar_created_ && msg == taskbar_created_ && tray_) {
    try {
      tray_->add();
    } catch (const std::exception& e) {
      std::cerr << "velt-host: " << e.what() << "\n";
    }
    return 0;
  }
  (void)wp;
  // An empty result says that this class did not handle the message, as opposed to a handled one
  // that returns zero.
  return std::nullopt;
}

int WinShell::run(std::function<void()> setup) {
  if (!window_) throw std::runtime_error("the shell was not built");
  setup_ = std::move(setup);
  // Posting makes the setup run inside the loop below, so a quit request made during setup is
  // picked up like any other.
  PostMessageW(window_->hwnd(), setup_message, 0, 0);
  MSG msg;
  int code = 0;
  for (;;) {
    // The result has three values despite its type: zero for WM_QUIT, -1 for an error and
    // otherwise a message. A plain truth test would treat the error as a message.
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      code = static_cast<int>(msg.wParam);
      break;
    }
    if (got == -1) {
      code = 1;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The icon goes with the process, not with the next mouse-over of the notification area.
  tray_.reset();
  return code;
}

// This returns at once and only queues the quit for the calling thread, so it has to be called on
// the thread that runs the loop.
void WinShell::exit(int code) { PostQuitMessage(code); }

// This is the roaming folder, whereas build puts the web view's data in the local one, which does
// not follow the user to other machines.
fs::path WinShell::app_data_dir(const std::string& app_id) { return known_folder(FOLDERID_RoamingAppData, app_id); }

Window* WinShell::window(const std::string& label) {
  return window_ && label == window_label_ ? window_.get() : nullptr;
}

void WinShell::build_tray(const TrayConfig& tray) {
  if (!window_) throw std::runtime_error("the shell was not built");
  menu_ = std::make_unique<TrayMenu>(tray);
  tray_ = std::make_unique<TrayIcon>(window_->hwnd(), small_icon_, widen(tray.tooltip));
}

void WinShell::set_menu_item_checked(const std::string& item_id, bool checked) {
  if (!menu_) throw std::runtime_error("no tray menu");
  menu_->set_checked(item_id, checked);
}

// A configured sink replaces the message box, which would block until someone answers it. Before
// the window exists the box simply has no owner.
void WinShell::report_fatal(const std::string& message) {
  std::cerr << message << std::endl;
  if (options_.fatal_sink) {
    options_.fatal_sink(message);
    return;
  }
  MessageBoxW(window_ ? window_->hwnd() : nullptr, widen(message).c_str(), widen(product_name_).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace velt::host::windows_shell
