// The host's own behaviour over the real Win32 shell (everything but the web view): start,
// first run, tray clicks and menu, hide on close, a second start, quit.
#include <gtest/gtest.h>
#include <windows.h>
// (after windows.h)
#include <knownfolders.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "app/config.h"
#include "app/host_app.h"
#include "platform/windows/run_key.h"
#include "platform/windows/text.h"
#include "platform/windows/tray.h"
#include "platform/windows/win_shell.h"
#include "windows_test_support.h"

namespace velt::host::windows_shell {
namespace {

namespace fs = std::filesystem;

// The shell, telling the test when the tray exists (the end of the setup step).
class ObservedShell : public WinShell {
 public:
  ObservedShell(const std::string& app_id, std::vector<std::string>& fatal)
      : WinShell(app_id, "Velt Test " + app_id, Options{false, [&fatal](const std::string& m) { fatal.push_back(m); }}) {}
  void build_tray(const TrayConfig& tray) override {
    WinShell::build_tray(tray);
    tray_built.set_value();
  }
  std::promise<void> tray_built;
};

std::wstring run_value(const std::string& name) {
  wchar_t buf[1024] = {};
  DWORD size = sizeof(buf);
  if (RegGetValueW(HKEY_CURRENT_USER, widen(windows_run_key).c_str(), widen(name).c_str(), RRF_RT_REG_SZ, nullptr,
                   buf, &size) != ERROR_SUCCESS)
    return L"<absent>";
  return buf;
}

bool visible(HWND h) { return IsWindowVisible(h) != FALSE; }

TEST(HostOnWin32, FirstHiddenStartThenTrayMenuCloseSecondStartAndQuit) {
  const std::string app_id = "app.velt.shelltest" + std::to_string(GetCurrentProcessId());
  const fs::path data = known_folder(FOLDERID_RoamingAppData, app_id);
  fs::remove_all(data);
  std::vector<std::string> fatal;
  ObservedShell shell(app_id, fatal);
  const std::string run_name = "Velt Test " + app_id;
  RunKeyAutostart(HKEY_CURRENT_USER, widen(run_name), L"").disable();

  HostConfig config = built_config();
  config.app_id = app_id;
  HostApp app(shell, config, web_assets());
  auto tray_built = shell.tray_built.get_future();

  std::atomic<int> failures{0};
  std::string failure_text;
  auto expect = [&](bool ok, const char* what) {
    if (!ok) {
      ++failures;
      failure_text += std::string(what) + "; ";
    }
  };
  std::thread driver([&] {
    if (tray_built.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      expect(false, "setup did not finish");
      return;
    }
    const HWND w = shell.main_window()->hwnd();
    const TrayMenu* menu = shell.tray_menu();
    // Started with --hidden: only the tray.
    expect(!visible(w), "hidden at start");
    // First start: autostart on, the marker written, the check item checked.
    std::ifstream marker(data / "started", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(marker)), std::istreambuf_iterator<char>());
    expect(content == "1", "marker holds 1");
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    expect(run_value(run_name) == L"\"" + std::wstring(self) + L"\" --hidden", "Run entry is the quoted path and --hidden");
    const UINT autostart = menu->command_for("autostart");
    expect(GetMenuState(menu->handle(), autostart, MF_BYCOMMAND) & MF_CHECKED, "autostart checked");

    // A left click on the icon (its release) shows the window; the press does nothing.
    SendMessageW(w, tray_callback_message, 0, MAKELPARAM(WM_LBUTTONDOWN, 1));
    expect(!visible(w), "press does not show");
    SendMessageW(w, tray_callback_message, 0, MAKELPARAM(WM_LBUTTONUP, 1));
    expect(visible(w), "left click shows");
    // Closing hides; the process and the tray stay.
    SendMessageW(w, WM_CLOSE, 0, 0);
    expect(!visible(w) && IsWindow(w), "close hides");
    // "Open Velt".
    SendMessageW(w, WM_COMMAND, MAKEWPARAM(menu->command_for("open"), 0), 0);
    expect(visible(w), "open shows");
    SendMessageW(w, WM_CLOSE, 0, 0);
    // "Start with Windows" twice: off, then on again.
    SendMessageW(w, WM_COMMAND, MAKEWPARAM(autostart, 0), 0);
    expect(run_value(run_name) == L"<absent>", "toggle removes the entry");
    expect(!(GetMenuState(menu->handle(), autostart, MF_BYCOMMAND) & MF_CHECKED), "toggle unchecks");
    SendMessageW(w, WM_COMMAND, MAKEWPARAM(autostart, 0), 0);
    expect(run_value(run_name) != L"<absent>", "toggle writes the entry again");
    expect(GetMenuState(menu->handle(), autostart, MF_BYCOMMAND) & MF_CHECKED, "toggle checks again");

    // A second start while hidden forwards and ends; the window comes forward.
    expect(run_child({"--instance-child", app_id}) == child_forwarded, "second start forwards and ends");
    for (int i = 0; i < 50 && !visible(w); ++i) Sleep(20);
    expect(visible(w), "second start shows the window");

    // "Quit" ends the loop with 0; the autostart entry stays.
    PostMessageW(w, WM_COMMAND, MAKEWPARAM(menu->command_for("quit"), 0), 0);
  });
  const int code = app.run({"--hidden"});
  driver.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(failures.load(), 0) << failure_text;
  EXPECT_TRUE(fatal.empty()) << (fatal.empty() ? "" : fatal.front());
  EXPECT_NE(run_value(run_name), L"<absent>");
  RunKeyAutostart(HKEY_CURRENT_USER, widen(run_name), L"").disable();
  fs::remove_all(data);
}

}  // namespace
}  // namespace velt::host::windows_shell
