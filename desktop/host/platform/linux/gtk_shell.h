// The Linux window shell: GTK 3, a WebKitGTK 4.1 web view serving the asset table on the
// velt:// scheme, an Ayatana app indicator for the tray, libnotify for notifications, an
// XDG autostart entry, and a lock file plus Unix socket for the single instance.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/linux/notifier.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/xdg_autostart.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkCheckMenuItem GtkCheckMenuItem;
typedef struct _AppIndicator AppIndicator;
typedef struct _WebKitWebView WebKitWebView;

namespace velt::host::linux_shell {

class GtkShell;

class GtkMainWindow : public Window {
 public:
  explicit GtkMainWindow(GtkWidget* window) : window_(window) {}
  void show() override;
  void unminimize() override;
  void set_focus() override;
  void hide() override;
  GtkWidget* widget() const { return window_; }

 private:
  GtkWidget* window_;
};

class GtkShell : public Shell {
 public:
  GtkShell(std::string app_id, std::string product_name);
  ~GtkShell() override;

  bool register_single_instance(const std::vector<std::string>& args) override;
  void register_notifications() override;
  void register_autostart(const std::vector<std::string>& launch_args) override;
  void set_events(ShellEvents events) override { events_ = std::move(events); }
  std::string ipc_origin() override { return ""; }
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

  // Callbacks from GTK and WebKit (C linkage trampolines reach them).
  const PageConfig& page() const { return page_; }
  const ShellEvents& events() const { return events_; }
  Notifier* notifier() const { return notifier_.get(); }
  void on_second_instance_ready();
  void on_handover_read(bool ok, Handover h);

 private:
  const XdgAutostart& autostart() const;

  std::string app_id_, product_name_;
  ShellEvents events_;
  PageConfig page_;
  std::unique_ptr<SingleInstance> instance_;
  std::optional<XdgAutostart> autostart_;
  std::string autostart_error_;
  bool notifications_ = false;
  std::unique_ptr<Notifier> notifier_;
  std::string window_label_;
  std::unique_ptr<GtkMainWindow> window_;
  WebKitWebView* web_view_ = nullptr;
  std::string icon_path_;
  AppIndicator* indicator_ = nullptr;
  std::map<std::string, GtkCheckMenuItem*> check_items_;
  unsigned instance_watch_ = 0;
  // Hand-overs being read on their own threads, and whether this shell still exists when
  // one of them reports back.
  int handover_readers_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int exit_code_ = 0;
};

}  // namespace velt::host::linux_shell
