#include "platform/windows/tray.h"

#include <shellapi.h>

#include <stdexcept>

#include "platform/windows/text.h"

namespace velt::host::windows_shell {

TrayMenu::TrayMenu(const TrayConfig& config) : menu_(CreatePopupMenu()) {
  if (!menu_) throw std::runtime_error("cannot create the tray menu");
  for (const MenuItem& item : config.menu) {
    const UINT command = first_menu_command + static_cast<UINT>(ids_.size());
    ids_.push_back(item.kind == MenuItemKind::separator ? std::string() : item.id);
    if (item.kind == MenuItemKind::separator) {
      AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
    if (item.kind == MenuItemKind::check_item && item.checked) flags |= MF_CHECKED;
    // An ampersand is literal text here, not a keyboard accelerator.
    std::wstring text = widen(item.text);
    for (size_t i = 0; (i = text.find(L'&', i)) != std::wstring::npos; i += 2) text.insert(i, 1, L'&');
    if (!AppendMenuW(menu_, flags, command, text.c_str())) throw std::runtime_error("cannot build the tray menu");
  }
}

TrayMenu::~TrayMenu() { DestroyMenu(menu_); }

std::optional<std::string> TrayMenu::item_for(UINT command) const {
  if (command < first_menu_command || command - first_menu_command >= ids_.size()) return std::nullopt;
  const std::string& id = ids_[command - first_menu_command];
  if (id.empty()) return std::nullopt;
  return id;
}

UINT TrayMenu::command_for(const std::string& item_id) const {
  for (size_t i = 0; i < ids_.size(); ++i)
    if (!item_id.empty() && ids_[i] == item_id) return first_menu_command + static_cast<UINT>(i);
  throw std::runtime_error("no menu item " + item_id);
}

void TrayMenu::set_checked(const std::string& item_id, bool checked) {
  CheckMenuItem(menu_, command_for(item_id), MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

std::optional<TrayEvent> tray_event_for(UINT notification) {
  using K = TrayEvent::Kind;
  switch (notification) {
    case WM_LBUTTONDOWN: return TrayEvent{K::click, MouseButton::left, MouseButtonState::down};
    case WM_LBUTTONUP: return TrayEvent{K::click, MouseButton::left, MouseButtonState::up};
    case WM_RBUTTONDOWN: return TrayEvent{K::click, MouseButton::right, MouseButtonState::down};
    case WM_RBUTTONUP: return TrayEvent{K::click, MouseButton::right, MouseButtonState::up};
    case WM_MBUTTONDOWN: return TrayEvent{K::click, MouseButton::middle, MouseButtonState::down};
    case WM_MBUTTONUP: return TrayEvent{K::click, MouseButton::middle, MouseButtonState::up};
    case WM_LBUTTONDBLCLK: return TrayEvent{K::double_click, MouseButton::left, MouseButtonState::up};
    case WM_RBUTTONDBLCLK: return TrayEvent{K::double_click, MouseButton::right, MouseButtonState::up};
    case WM_MOUSEMOVE: return TrayEvent{K::move, MouseButton::left, MouseButtonState::up};
    default: return std::nullopt;
  }
}

TrayIcon::TrayIcon(HWND owner, HICON icon, const std::wstring& tooltip) {
  data_.cbSize = sizeof(data_);
  data_.hWnd = owner;
  data_.uID = 1;
  data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data_.uCallbackMessage = tray_callback_message;
  data_.hIcon = icon;
  wcsncpy_s(data_.szTip, tooltip.c_str(), _TRUNCATE);
  add();
}

TrayIcon::~TrayIcon() { Shell_NotifyIconW(NIM_DELETE, &data_); }

void TrayIcon::add() {
  if (!Shell_NotifyIconW(NIM_ADD, &data_)) throw std::runtime_error("cannot add the tray icon");
  data_.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data_);
}

void TrayIcon::show_menu(const TrayMenu& menu) const {
  POINT p{};
  GetCursorPos(&p);
  // The menu closes when the user clicks elsewhere only if its owner is in front.
  SetForegroundWindow(data_.hWnd);
  TrackPopupMenuEx(menu.handle(), TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, p.x, p.y, data_.hWnd, nullptr);
  PostMessageW(data_.hWnd, WM_NULL, 0, 0);
}

}  // namespace velt::host::windows_shell
