// The host's one top-level window: sized in logical pixels for the screen's DPI, with a
// minimum size, and a close request that goes to the host instead of destroying it.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "app/shell.h"

namespace velt::host::windows_shell {

class MainWindow : public Window {
 public:
  using CloseHandler = std::function<bool()>;  // true keeps the window open
  using ResizeHandler = std::function<void(const RECT& client)>;
  // Messages the window does not handle itself go here first (tray, menu, handovers).
  using MessageHook = std::function<std::optional<LRESULT>(UINT msg, WPARAM wp, LPARAM lp)>;

  MainWindow(const WindowConfig& config, HICON big_icon, HICON small_icon);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void show() override;
  void unminimize() override;
  void set_focus() override;
  void hide() override;

  HWND hwnd() const { return hwnd_; }
  void on_close(CloseHandler h) { close_ = std::move(h); }
  void on_resize(ResizeHandler h) { resize_ = std::move(h); }
  void on_message(MessageHook h) { hook_ = std::move(h); }

  // The outer size Windows needs for a client area of the given logical size at `dpi`.
  SIZE outer_size(int logical_width, int logical_height, UINT dpi) const;

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  UINT dpi() const;

  HWND hwnd_ = nullptr;
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
  int min_width_ = 0;
  int min_height_ = 0;
  CloseHandler close_;
  ResizeHandler resize_;
  MessageHook hook_;
};

}  // namespace velt::host::windows_shell
