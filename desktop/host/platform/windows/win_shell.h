// The Windows shell: a Win32 window holding a WebView2 control, the notification-area
// icon, toasts, the Run-key autostart entry and one running copy per session.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell.h"
#include "platform/windows/main_window.h"
#include "platform/windows/run_key.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/toast.h"
#include "platform/windows/tray.h"
#include "platform/windows/web_view.h"

namespace velt::host::windows_shell {

class WinShell : public Shell {
 public:
  struct Options {
    // Without the web view the shell is everything else (window, tray, autostart, one
    // instance): what can be tested where no WebView2 runtime exists.
    bool web_view = true;
    // Where fatal messages go; a message box when empty.
    std::function<void(const std::string&)> fatal_sink;
  };

  WinShell(std::string app_id, std::string product_name, Options options);
  WinShell(std::string app_id, std::string product_name) : WinShell(std::move(app_id), std::move(product_name), Options{}) {}
  ~WinShell() override;

  bool register_single_instance(const std::vector<std::string>& args) override;
  void register_notifications() override;
  void register_autostart(const std::vector<std::string>& launch_args) override;
  void set_events(ShellEvents events) override { events_ = std::move(events); }
  std::string ipc_origin() override { return {}; }  // the bridge is WebView2's own messaging
  void build(const WindowConfig& window, const PageConfig& page) override;
  int run(std::function<void()> setup) override;
  void exit(int code) override;
  std::filesystem::path app_data_dir(const std::string& app_id) override;
  Window* window(const std::string& label) override;
  void autostart_enable() override;
  void autostart_disable() override;
  bool autostart_is_enabled() override;
  void build_tray(const TrayConfig& tray) override;
  void set_menu_item_checked(const std::string& item_id, bool checked) override;
  void report_fatal(const std::string& message) override;

  MainWindow* main_window() const { return window_.get(); }
  const TrayMenu* tray_menu() const { return menu_.get(); }

 private:
  std::optional<LRESULT> on_window_message(UINT msg, WPARAM wp, LPARAM lp);
  const RunKeyAutostart& autostart() const;

  std::string app_id_;
  std::string product_name_;
  Options options_;
  ShellEvents events_;
  std::unique_ptr<SingleInstance> instance_;
  std::optional<Toaster> toaster_;
  std::optional<RunKeyAutostart> autostart_;
  std::string autostart_error_;
  std::string window_label_;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<WebView> web_view_;
  std::unique_ptr<TrayMenu> menu_;
  std::unique_ptr<TrayIcon> tray_;
  UINT taskbar_created_ = 0;
  std::function<void()> setup_;
};

// The per-user folder of a known folder joined with the application id.
std::filesystem::path known_folder(const GUID& folder, const std::string& app_id);

}  // namespace velt::host::windows_shell
