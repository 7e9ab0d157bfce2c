// The notification-area icon (Shell_NotifyIcon, version 4 callbacks) and its pop-up menu.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "app/shell.h"

namespace velt::host::windows_shell {

// The message the icon sends its owner window.
inline constexpr UINT tray_callback_message = WM_APP + 1;
// Menu items get command ids from here on, in menu order.
inline constexpr UINT first_menu_command = 100;

// The tray menu built from the host's description; items keep their order, check items
// their state, and every item except separators a command id.
class TrayMenu {
 public:
  explicit TrayMenu(const TrayConfig& config);
  ~TrayMenu();
  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;

  HMENU handle() const { return menu_; }
  // The item id for a WM_COMMAND id; nullopt for ids that are not this menu's.
  std::optional<std::string> item_for(UINT command) const;
  UINT command_for(const std::string& item_id) const;  // throws for an unknown id
  void set_checked(const std::string& item_id, bool checked);

 private:
  HMENU menu_;
  std::vector<std::string> ids_;  // by command id - first_menu_command; "" for separators
};

// What a version-4 icon callback (the low word of its lParam) means to the host.
std::optional<TrayEvent> tray_event_for(UINT notification);

class TrayIcon {
 public:
  TrayIcon(HWND owner, HICON icon, const std::wstring& tooltip);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // After Explorer restarts (the TaskbarCreated message) the icon must be added again.
  void add();
  // Opens the menu at the pointer; the chosen item arrives at the owner as WM_COMMAND.
  void show_menu(const TrayMenu& menu) const;

 private:
  NOTIFYICONDATAW data_{};
};

}  // namespace velt::host::windows_shell
