#include "platform/windows/main_window.h"

#include <stdexcept>

#include "platform/windows/text.h"

namespace velt::host::windows_shell {

namespace {

constexpr const wchar_t* window_class = L"VeltMainWindow";

// Per-monitor DPI functions exist from Windows 10 1607 on; older systems (and Wine) may
// lack them, and then the system DPI serves.
UINT window_dpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto fn = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (fn && hwnd) {
    const UINT d = fn(hwnd);
    if (d) return d;
  }
  HDC dc = GetDC(nullptr);
  const int d = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return d > 0 ? static_cast<UINT>(d) : 96;
}

}  // namespace

MainWindow::MainWindow(const WindowConfig& config, HICON big_icon, HICON small_icon)
    : min_width_(config.min_width), min_height_(config.min_height) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = inst;
  wc.hIcon = big_icon;
  wc.hIconSm = small_icon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = window_class;
  RegisterClassExW(&wc);  // already registered by an earlier window of this process: fine

  style_ = config.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP;
  if (!config.resizable) style_ &= ~static_cast<DWORD>(WS_THICKFRAME);
  if (!config.maximizable) style_ &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
  if (!config.minimizable) style_ &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
  ex_style_ = WS_EX_APPWINDOW;
  if (config.always_on_top) ex_style_ |= WS_EX_TOPMOST;
  if (config.skip_taskbar) ex_style_ = WS_EX_TOOLWINDOW;

  const SIZE size = outer_size(config.width, config.height, window_dpi(nullptr));
  // The position is left to the system.
  hwnd_ = CreateWindowExW(ex_style_, window_class, widen(config.title).c_str(), style_, CW_USEDEFAULT,
                          CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, inst, this);
  if (!hwnd_) throw std::runtime_error("cannot create the main window");
  if (!config.closable) EnableMenuItem(GetSystemMenu(hwnd_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  if (config.visible) show();
}

MainWindow::~MainWindow() {
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

SIZE MainWindow::outer_size(int logical_width, int logical_height, UINT dpi) const {
  RECT r{0, 0, MulDiv(logical_width, static_cast<int>(dpi), 96), MulDiv(logical_height, static_cast<int>(dpi), 96)};
  AdjustWindowRectEx(&r, style_, FALSE, ex_style_);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

UINT MainWindow::dpi() const { return window_dpi(hwnd_); }

void MainWindow::show() { ShowWindow(hwnd_, SW_SHOW); }

void MainWindow::unminimize() {
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
}

void MainWindow::set_focus() {
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
}

void MainWindow::hide() { ShowWindow(hwnd_, SW_HIDE); }

LRESULT CALLBACK MainWindow::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    static_cast<MainWindow*>(cs->lpCreateParams)->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return self ? self->handle(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT MainWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      // Closing only hides (the host decides); without a handler the window just hides.
      if (!close_ || !close_()) hide();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
      const SIZE min = outer_size(min_width_, min_height_, dpi());
      mm->ptMinTrackSize.x = min.cx;
      mm->ptMinTrackSize.y = min.cy;
      return 0;
    }
    case WM_SIZE:
      if (resize_ && wp != SIZE_MINIMIZED) {
        RECT client{};
        GetClientRect(hwnd_, &client);
        resize_(client);
      }
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      break;
  }
  if (hook_) {
    if (const auto r = hook_(msg, wp, lp)) return *r;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace velt::host::windows_shell
