// The Win32 backend's own pieces, run under Wine in a private prefix: the registry, the
// single-instance handover between processes, the tray menu, the window, the asset
// requests and the page bridge. The WebView2 control itself cannot run there.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/config.h"
#include "assets/content_policy.h"
#include "platform/windows/main_window.h"
#include "platform/windows/page_bridge.h"
#include "platform/windows/run_key.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/text.h"
#include "platform/windows/toast.h"
#include "platform/windows/tray.h"
#include "platform/windows/web_request.h"
#include "platform/windows/webview2.h"
#include "platform/windows/webview2_loader.h"
#include "platform/windows/win_shell.h"
#include "windows_test_support.h"

namespace velt::host::windows_shell {
namespace {

namespace fs = std::filesystem;
using namespace wv2;

// ---- the WebView2 declarations against the reference's vtable slots

// The slot a virtual method occupies: with the Itanium C++ ABI that mingw-w64 uses, a
// pointer to a virtual member holds 1 + the byte offset of its vtable entry.
template <typename F>
size_t slot(F f) {
  // Mirrors the two words of such a member pointer: the function word, then the adjustment of the
  // object pointer. Only the first is used.
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } raw;
  // Stops the build on an ABI whose member pointers have another size, where the copy below would
  // read something else.
  static_assert(sizeof(f) == sizeof(raw));
  std::memcpy(&raw, &f, sizeof(raw));
  // With 8-byte pointers, the method in slot 5 has byte offset 40 and is held as 41: (41 - 1) / 8
  // = 5.
  return (raw.ptr - 1) / sizeof(void*);
}

// COM calls go by vtable position alone, so a method left out or declared out of order would still
// compile and then call a different function. One slip shifts the methods after it in the same
// interface, which is why checking a late slot such as 57 also vouches for the number of
// declarations before it.
TEST(WebView2Interfaces, MethodsSitInTheReferenceSlots) {
  // Slot numbers from Microsoft's WebView2.h (IUnknown takes 0 to 2).
  const std::vector<std::pair<size_t, size_t>> cases = {
      {slot(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3},
      {slot(&ICoreWebView2Environment::CreateWebResourceResponse), 4},
      {slot(&ICoreWebView2Controller::put_IsVisible), 4},
      {slot(&ICoreWebView2Controller::put_Bounds), 6},
      {slot(&ICoreWebView2Controller::MoveFocus), 12},
      {slot(&ICoreWebView2Controller::Close), 24},
      {slot(&ICoreWebView2Controller::get_CoreWebView2), 25},
      {slot(&ICoreWebView2::get_Settings), 3},
      {slot(&ICoreWebView2::Navigate), 5},
      {slot(&ICoreWebView2::add_NavigationStarting), 7},
      {slot(&ICoreWebView2::add_FrameNavigationStarting), 17},
      {slot(&ICoreWebView2::add_PermissionRequested), 23},
      {slot(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated), 27},
      {slot(&ICoreWebView2::PostWebMessageAsJson), 32},
      {slot(&ICoreWebView2::add_WebMessageReceived), 34},
      {slot(&ICoreWebView2::add_NewWindowRequested), 44},
      {slot(&ICoreWebView2::add_WebResourceRequested), 55},
      {slot(&ICoreWebView2::AddWebResourceRequestedFilter), 57},
      {slot(&ICoreWebView2Settings::put_IsWebMessageEnabled), 6},
      {slot(&ICoreWebView2Settings::put_IsStatusBarEnabled), 10},
      {slot(&ICoreWebView2Settings::put_AreDevToolsEnabled), 12},
      {slot(&ICoreWebView2Settings::put_AreHostObjectsAllowed), 16},
      {slot(&ICoreWebView2NavigationStartingEventArgs::get_Uri), 3},
      {slot(&ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated), 4},
      {slot(&ICoreWebView2NavigationStartingEventArgs::put_Cancel), 8},
      {slot(&ICoreWebView2NewWindowRequestedEventArgs::put_Handled), 6},
      {slot(&ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated), 8},
      {slot(&ICoreWebView2WebResourceRequestedEventArgs::get_Request), 3},
      {slot(&ICoreWebView2WebResourceRequestedEventArgs::put_Response), 5},
      {slot(&ICoreWebView2WebResourceRequest::get_Uri), 3},
      {slot(&ICoreWebView2WebMessageReceivedEventArgs::get_Source), 3},
      {slot(&ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString), 5},
      {slot(&ICoreWebView2PermissionRequestedEventArgs::get_PermissionKind), 4},
      {slot(&ICoreWebView2PermissionRequestedEventArgs::put_State), 7},
      {slot(&ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion), 7},
      {slot(&ICoreWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount), 10},
      {slot(&ICoreWebView2EnvironmentOptions4::GetCustomSchemeRegistrations), 3},
      {slot(&ICoreWebView2CustomSchemeRegistration::get_SchemeName), 3},
      {slot(&ICoreWebView2CustomSchemeRegistration::GetAllowedOrigins), 6},
      {slot(&ICoreWebView2CustomSchemeRegistration::get_HasAuthorityComponent), 8},
      {slot(&ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::Invoke), 3},
      {slot(&ICoreWebView2WebResourceRequestedEventHandler::Invoke), 3},
  };
  // The index, counted from 0, finds the row, since two differing slot numbers do not name the
  // method.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
}

// ---- autostart in the registry

class RunKey : public ::testing::Test {
 protected:
  // The tests write to the current user's real Run key, so the value name carries the process id
  // and the test's name to keep runs and tests apart.
  void SetUp() override {
    name_ = L"VeltTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            widen(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // Runs after a failed assertion too, so no test entry is left to start at the next logon. Tests
  // that already removed their entry are fine, as disabling twice is no error.
  void TearDown() override { RunKeyAutostart(HKEY_CURRENT_USER, name_, L"").disable(); }
  // Any failed read gives the marker text, including a value of another type than REG_SZ. A real
  // entry starts with a quote, so the two cannot be confused.
  std::wstring run_value() const {
    wchar_t buf[1024] = {};
    DWORD size = sizeof(buf);
    if (RegGetValueW(HKEY_CURRENT_USER, widen(windows_run_key).c_str(), name_.c_str(), RRF_RT_REG_SZ, nullptr, buf,
                     &size) != ERROR_SUCCESS)
      return L"<absent>";
    return buf;
  }
  // Writes the on/off record that Windows keeps apart from the Run entry, under the same value
  // name. The key is created if the prefix has none yet. A failed assertion in here leaves only
  // this helper; the calling test goes on.
  void set_approved(std::vector<BYTE> value) const {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, widen(windows_startup_approved_key).c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, name_.c_str(), 0, REG_BINARY, value.data(), static_cast<DWORD>(value.size()));
    RegCloseKey(k);
  }
  // With no buffer and no size asked for, the call only reports whether a binary value of this
  // name exists.
  bool has_approved() const {
    return RegGetValueW(HKEY_CURRENT_USER, widen(windows_startup_approved_key).c_str(), name_.c_str(),
                        RRF_RT_REG_BINARY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  }
  std::wstring name_;
};

TEST_F(RunKey, EnableWritesTheQuotedPathWithHiddenAndDisableRemovesIt) {
  const std::wstring cmd = command_line(L"C:\\Users\\me\\AppData\\Local\\Programs\\Velt\\velt-host.exe", {L"--hidden"});
  EXPECT_EQ(cmd, L"\"C:\\Users\\me\\AppData\\Local\\Programs\\Velt\\velt-host.exe\" --hidden");
  RunKeyAutostart a(HKEY_CURRENT_USER, name_, cmd);
  EXPECT_FALSE(a.is_enabled());
  a.disable();  // nothing to remove is no error
  a.enable();
  EXPECT_TRUE(a.is_enabled());
  EXPECT_EQ(run_value(), cmd);
  a.disable();
  EXPECT_FALSE(a.is_enabled());
  EXPECT_EQ(run_value(), L"<absent>");
}

// Two registry values decide together: the Run entry must exist and the approval record must not
// forbid it. Switching off in the startup list changes only the record, so is_enabled has to read
// both, and enable has to remove a forbidding record or the new entry would have no effect.
TEST_F(RunKey, TheUsersSwitchInTheStartupListIsHonouredAndEnablingClearsIt) {
  RunKeyAutostart a(HKEY_CURRENT_USER, name_, command_line(L"C:\\Velt\\velt-host.exe", {L"--hidden"}));
  a.enable();
  set_approved({0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // switched off in the task manager
  EXPECT_FALSE(a.is_enabled());
  EXPECT_NE(run_value(), L"<absent>");  // the entry itself stays
  set_approved({0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(a.is_enabled());
  set_approved({0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  a.enable();  // the tray's "Start with Windows" turns it back on
  EXPECT_TRUE(a.is_enabled());
  EXPECT_FALSE(has_approved());
  set_approved({0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // Disabling takes the approval record away along with the entry, even when the record already
  // says off.
  a.disable();
  EXPECT_FALSE(has_approved());
}

// Only the lowest bit of the first byte counts: 0x02 and 0x06 are even and allow, 0x03 and 0x01
// are odd and forbid. No data at all allows, which is the state of an entry the user never
// switched.
TEST(StartupApproved, EvenFirstByteAllowsOddForbids) {
  EXPECT_TRUE(startup_approved_allows({}));
  EXPECT_TRUE(startup_approved_allows({0x02, 0, 0}));
  EXPECT_TRUE(startup_approved_allows({0x06}));
  EXPECT_FALSE(startup_approved_allows({0x03, 0x11}));
  EXPECT_FALSE(startup_approved_allows({0x01}));
}

TEST(CommandLine, QuotesArgumentsWithSpaces) {
  // The program path is quoted whatever it contains, an argument only when it needs it. The empty
  // argument must become a pair of quotes, or it would vanish when the line is split again.
  EXPECT_EQ(command_line(L"C:\\a b\\v.exe", {L"--hidden", L"x y", L""}), L"\"C:\\a b\\v.exe\" --hidden \"x y\" \"\"");
}

// ---- one instance

TEST(Handover, RoundTripsAndRefusesMalformedData) {
  // The empty argument in the middle shows that the encoding keeps it as an entry of its own, and
  // the accented letters that bytes outside ASCII survive. Each malformed input further down must
  // give no result at all rather than a partly filled one.
  const Handover h{{"--hidden", "", "ü ñ"}, "C:\\Users\\me"};
  const auto back = decode_handover(encode_handover(h));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, h.args);
  EXPECT_EQ(back->cwd, h.cwd);
  EXPECT_FALSE(decode_handover(""));
  EXPECT_FALSE(decode_handover(std::string("no terminator")));
  EXPECT_FALSE(decode_handover(std::string(70000, '\0')));
}

TEST(SingleInstance, ASecondStartHandsOverAndEndsAndTheLockGoesWithTheFirst) {
  // The process id in the app id keeps this lock apart from that of a test run going on at the
  // same time.
  const std::string app_id = "app.velt.test" + std::to_string(GetCurrentProcessId());
  auto first = SingleInstance::acquire(app_id, Handover{{}, "C:\\"});
  ASSERT_TRUE(first);
  std::vector<Handover> got;
  // The handler runs on this thread, inside the message loop of run_child, so got is filled by the
  // time run_child returns and needs no lock.
  first->set_handler([&](const Handover& h) { got.push_back(h); });

  // Another process, as a second start of the program would be.
  EXPECT_EQ(run_child({"--instance-child", app_id, "--hidden", "two words"}), child_forwarded);
  ASSERT_EQ(got.size(), 1u);
  // Neither the role nor the app id is part of the handover, and the argument with a space arrives
  // as one piece.
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"--hidden", "two words"}));
  EXPECT_FALSE(got[0].cwd.empty());

  first.reset();  // the first copy ends: the next start is the first again
  EXPECT_EQ(run_child({"--instance-child", app_id}), child_acquired);
}

// ---- tray

TEST(TrayMenu, ItemsIdsLabelsAndCheckState) {
  // The argument is the autostart state, so this menu must come up with its check mark set.
  TrayMenu menu(tray_config(true));
  HMENU h = menu.handle();
  ASSERT_EQ(GetMenuItemCount(h), 4);
  // An empty id stands for the separator, which counts as one of the four positions.
  const std::vector<std::pair<std::string, std::wstring>> expected = {
      {"open", L"Open Velt"}, {"autostart", L"Start with Windows"}, {"", L""}, {"quit", L"Quit"}};
  for (UINT pos = 0; pos < expected.size(); ++pos) {
    MENUITEMINFOW info{};
    // The structure is rebuilt for each item because GetMenuItemInfoW overwrites cch with the
    // length of the text it found; reusing it would shrink the room for the next label.
    info.cbSize = sizeof(info);
    wchar_t text[64] = {};
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 64;
    // Items are read by position, since the separator has no command to look it up by.
    ASSERT_TRUE(GetMenuItemInfoW(h, pos, TRUE, &info));
    if (expected[pos].first.empty()) {
      EXPECT_TRUE(info.fType & MFT_SEPARATOR);
      // The separator's id must lead to no item, so that it can never be taken for a menu choice.
      EXPECT_FALSE(menu.item_for(info.wID));
      continue;
    }
    EXPECT_EQ(std::wstring(text), expected[pos].second);
    EXPECT_EQ(menu.item_for(info.wID), expected[pos].first);
    // command_for and item_for must be inverse to each other: one finds the command to check or
    // send, the other turns an arriving command back into an item.
    EXPECT_EQ(menu.command_for(expected[pos].first), info.wID);
    EXPECT_FALSE(info.fState & MFS_DISABLED);
    EXPECT_EQ((info.fState & MFS_CHECKED) != 0, expected[pos].first == "autostart");
  }
  // Both directions are set explicitly, starting from the checked state, so a set_checked that
  // merely toggled or ignored its argument would fail here or at the next call.
  menu.set_checked("autostart", false);
  EXPECT_FALSE(GetMenuState(h, menu.command_for("autostart"), MF_BYCOMMAND) & MF_CHECKED);
  menu.set_checked("autostart", true);
  EXPECT_TRUE(GetMenuState(h, menu.command_for("autostart"), MF_BYCOMMAND) & MF_CHECKED);
  // An unknown id is an error, not a silent no-op, so a misspelt item name shows up at once.
  EXPECT_THROW(menu.set_checked("nope", true), std::runtime_error);
  // Four entries take offsets 0 to 3 at most, so offset 4 is the first that cannot belong to the
  // menu.
  EXPECT_FALSE(menu.item_for(first_menu_command + 4));
  EXPECT_FALSE(TrayMenu(tray_config(false)).handle() == nullptr);
  TrayMenu unchecked(tray_config(false));
  EXPECT_FALSE(GetMenuState(unchecked.handle(), unchecked.command_for("autostart"), MF_BYCOMMAND) & MF_CHECKED);
}

// Press and release both arrive as clicks and differ only in their state. The host shows its
// window on the release, so mixing them up would make it react too early or twice. A message
// without a tray meaning gives no event.
TEST(TrayEvents, OnlyTheLeftReleaseIsALeftClickUp) {
  const auto up = tray_event_for(WM_LBUTTONUP);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->kind, TrayEvent::Kind::click);
  EXPECT_EQ(up->button, MouseButton::left);
  EXPECT_EQ(up->state, MouseButtonState::up);
  EXPECT_EQ(tray_event_for(WM_LBUTTONDOWN)->state, MouseButtonState::down);
  EXPECT_EQ(tray_event_for(WM_RBUTTONUP)->button, MouseButton::right);
  EXPECT_EQ(tray_event_for(WM_LBUTTONDBLCLK)->kind, TrayEvent::Kind::double_click);
  EXPECT_EQ(tray_event_for(WM_MOUSEMOVE)->kind, TrayEvent::Kind::move);
  EXPECT_FALSE(tray_event_for(WM_CONTEXTMENU));  // the shell opens the menu itself
}

// ---- the window

TEST(MainWindowTest, SizeMinimumTitleAndHideOnClose) {
  const WindowConfig config = main_window_config();
  MainWindow w(config, nullptr, nullptr);
  HWND h = w.hwnd();
  EXPECT_FALSE(IsWindowVisible(h));  // created hidden: setup decides
  wchar_t title[32] = {};
  GetWindowTextW(h, title, 32);
  EXPECT_EQ(std::wstring(title), L"Velt");

  // Window sizes are configured for 96 dpi and scaled to the screen: 1240 by 820 stays as it is at
  // 96 dpi and becomes 1860 by 1230 at 144. The client area is measured, so the frame and title
  // bar come on top.
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(nullptr, dc);
  RECT client{};
  GetClientRect(h, &client);
  EXPECT_EQ(client.right - client.left, MulDiv(1240, dpi, 96));
  EXPECT_EQ(client.bottom - client.top, MulDiv(820, dpi, 96));

  MINMAXINFO mm{};
  // Windows sends this message to ask for size limits, and the window fills them in before
  // SendMessageW returns. The limits apply to the outer window, so the minimum client size of 380
  // by 560 has to be converted with outer_size before comparing.
  SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
  const SIZE min = w.outer_size(380, 560, static_cast<UINT>(dpi));
  EXPECT_EQ(mm.ptMinTrackSize.x, min.cx);
  EXPECT_EQ(mm.ptMinTrackSize.y, min.cy);
  // The outer width can equal the scaled client width when the frame adds nothing, hence the 1
  // taken off: at 96 dpi, 380 still passes.
  EXPECT_GT(min.cx, MulDiv(380, dpi, 96) - 1);

  int closes = 0;
  // Default handling of WM_CLOSE destroys the window. Here the callback hides it and returns true,
  // and the window must still exist afterwards.
  w.on_close([&] {
    ++closes;
    w.hide();
    return true;
  });
  w.show();
  EXPECT_TRUE(IsWindowVisible(h));
  // A message sent to a window of the same thread is handled before the call returns, so the
  // counter can be checked right away.
  SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(IsWindow(h));  // hidden, not destroyed
  EXPECT_FALSE(IsWindowVisible(h));

  w.show();
  // A minimised window still counts as visible to Windows, so bringing it back takes unminimize
  // and not just show.
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h));
  w.unminimize();
  EXPECT_FALSE(IsIconic(h));
}

// ---- what the web view is answered

TEST(AppRequests, OnlyTheAppOriginMapsToAssetPaths) {
  // The result is the path alone: query and fragment are cut off, so "/app?x=1#chat=bob" gives
  // "/app". The host must match as a whole, since "localhost.evil" also starts with "localhost",
  // and the slash after it is required.
  EXPECT_EQ(app_request_path(L"velt://localhost/app/index.html"), "/app/index.html");
  EXPECT_EQ(app_request_path(L"velt://localhost/app?x=1#chat=bob"), "/app");
  EXPECT_EQ(app_request_path(L"velt://localhost/"), "/");
  EXPECT_FALSE(app_request_path(L"velt://localhost.evil/app"));
  EXPECT_FALSE(app_request_path(L"velt://other/app"));
  EXPECT_FALSE(app_request_path(L"https://localhost/app"));
  EXPECT_FALSE(app_request_path(L"velt://localhost"));
}

TEST(AppRequests, ResponsesCarryTypeAndPolicyAsOnLinux) {
  // The server address is given as https, but the policy has to name its wss form, which is what
  // the page's socket connections are checked against.
  const std::string policy = content_policy({"https://velt.example", false, "", {}});
  const AssetTable t = web_assets();
  const AssetResponse page = serve_asset(t, *app_request_path(L"velt://localhost/app"), policy);
  EXPECT_EQ(page.status, 200);
  // Header lines are separated by CRLF with none after the last. The policy goes only with the
  // HTML page; the wasm answer below carries its type alone.
  EXPECT_EQ(response_headers(page),
            L"Content-Type: text/html\r\nContent-Security-Policy: " + widen(policy));
  EXPECT_NE(policy.find("connect-src 'self' ipc: wss://velt.example"), std::string::npos);

  const AssetResponse wasm = serve_asset(t, *app_request_path(L"velt://localhost/assets/probe.wasm"), policy);
  EXPECT_EQ(wasm.status, 200);
  EXPECT_EQ(response_headers(wasm), L"Content-Type: application/wasm");

  // An unknown path is answered with 404 and not with the app's page, so a wrong asset name stays
  // noticeable.
  const AssetResponse missing = serve_asset(t, "/nothing", policy);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(reason_phrase(missing.status), L"Not Found");
  EXPECT_EQ(reason_phrase(200), L"OK");
}

// The app's own pages are allowed whether or not the user clicked. For web and mail links the
// click decides: with it they go to the browser, without it they are refused. Other schemes are
// refused even after a click, and a blob address is judged by the origin inside it.
TEST(Navigation, StaysOnTheAppOriginAndSendsFollowedLinksToTheBrowser) {
  struct Case {
    const wchar_t* uri;
    bool user;
    Navigation expected;
  };
  const Case cases[] = {
      {L"velt://localhost/app/index.html", false, Navigation::allow},
      {L"velt://localhost/app/#chat=bob.1234", true, Navigation::allow},
      {L"blob:velt://localhost/2b5c", false, Navigation::allow},
      {L"https://example.com/", true, Navigation::open_in_browser},
      {L"http://example.com/", true, Navigation::open_in_browser},
      {L"mailto:a@example.com", true, Navigation::open_in_browser},
      {L"https://example.com/", false, Navigation::refuse},  // a script cannot send the user away
      {L"file:///C:/Windows/win.ini", true, Navigation::refuse},
      {L"velt://localhost.evil/", true, Navigation::refuse},
      {L"blob:https://example.com/1", true, Navigation::refuse},
      {L"javascript:alert(1)", true, Navigation::refuse},
  };
  for (const Case& c : cases) EXPECT_EQ(navigation_for(c.uri, c.user), c.expected) << narrow(c.uri);
}

// ---- window.veltHost

TEST(PageBridge, CallsAreParsedAndAnswered) {
  std::vector<std::pair<std::string, std::string>> shown;
  // Stands in for the real toast, so the test sees exactly what would be shown and nothing appears
  // on screen.
  const Notify notify = [&](const std::string& t, const std::string& b) { shown.emplace_back(t, b); };

  auto call = parse_bridge_call("id=1&cmd=isPermissionGranted");
  ASSERT_TRUE(call);
  EXPECT_EQ(answer_bridge_call(*call, notify), "{\"id\":1,\"value\":true}");
  call = parse_bridge_call("id=2&cmd=requestPermission");
  EXPECT_EQ(answer_bridge_call(*call, notify), "{\"id\":2,\"value\":\"granted\"}");
  // Fields are split before they are decoded: %26 and %3D become "&" and "=" inside the body
  // instead of starting a new field. %C3%B6 becomes the two bytes of one letter.
  call = parse_bridge_call("id=3&cmd=sendNotification&title=Velt&body=%40b%C3%B6b%26co%3D");
  ASSERT_TRUE(call);
  EXPECT_EQ(answer_bridge_call(*call, notify), "{\"id\":3,\"value\":null}");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "Velt");
  // The literal is split because a hex escape takes every hex digit that follows, and the "b"
  // would be read as part of it.
  EXPECT_EQ(shown[0].second, "@b\xC3\xB6" "b&co=");
  // A well-formed call with an unknown command does parse. It is answered with an error under its
  // own id, so the page can tell which call failed.
  call = parse_bridge_call("id=4&cmd=runCommand");
  EXPECT_EQ(answer_bridge_call(*call, notify), "{\"id\":4,\"error\":\"invalid host call\"}");

  // Each entry breaks one rule: there must be an id, it must be a number other than 0, cmd must be
  // present, a percent escape needs two digits, and each field needs an equals sign.
  for (const char* bad : {"", "cmd=notify", "id=0&cmd=x", "id=x&cmd=y", "id=1", "id=1&cmd=a&title=%4", "id=1&cmd"})
    EXPECT_FALSE(parse_bridge_call(bad)) << bad;
}

TEST(PageBridge, LongTextsAreCutOnACharacterBoundary) {
  std::string title;
  const Notify notify = [&](const std::string& t, const std::string&) { title = t; };
  std::string encoded;
  // Two bytes per letter, 3000 times, is well over the limit of 4096 bytes.
  for (int i = 0; i < 3000; ++i) encoded += "%C3%A9";  // 6000 bytes of "é"
  const auto call = parse_bridge_call("id=9&cmd=sendNotification&title=" + encoded);
  ASSERT_TRUE(call);
  answer_bridge_call(*call, notify);
  // 4096 bytes hold 2048 whole letters, so the last one starts at index 4094 with its lead byte
  // 0xC3. A cut one byte earlier or later would leave half a letter, which is not valid UTF-8.
  EXPECT_EQ(title.size(), 4096u);
  EXPECT_EQ(static_cast<unsigned char>(title[4094]), 0xC3);
}

TEST(Toast, ContentIsEscapedXml) {
  // The five characters with a meaning in XML become entities. The control character 0x01 is
  // dropped, since XML 1.0 cannot hold it even when escaped and the whole toast would fail to
  // parse.
  EXPECT_EQ(toast_xml(L"Velt", L"@a<b>&\"c'\x01"),
            L"<toast><visual><binding template=\"ToastGeneric\"><text>Velt</text>"
            L"<text>@a&lt;b&gt;&amp;&quot;c&apos;</text></binding></visual></toast>");
}

// ---- finding the runtime

TEST(Runtime, VersionsCompareByNumber) {
  EXPECT_TRUE(version_at_least(L"86.0.616.0", L"86.0.616.0"));
  EXPECT_TRUE(version_at_least(L"120.0.2210.91", L"86.0.616.0"));
  EXPECT_FALSE(version_at_least(L"86.0.615.99", L"86.0.616.0"));
  EXPECT_FALSE(version_at_least(L"9.0.0.0", L"86.0.616.0"));
  EXPECT_FALSE(version_at_least(L"120.0.2210", L"86.0.616.0"));
  EXPECT_FALSE(version_at_least(L"120.0.2210.91.1", L"86.0.616.0"));
  EXPECT_FALSE(version_at_least(L"Application", L"86.0.616.0"));
}

TEST(Runtime, FoundThroughTheClientStateKeyAndMissingWhenAbsentOrTooOld) {
  // This has to come first and end the test on failure: further down the test writes and then
  // deletes the EdgeUpdate key, which on a machine with a real runtime would be its own entry.
  ASSERT_FALSE(find_runtime()) << "the test prefix should have no WebView2 runtime";
  const std::wstring key = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  const fs::path root = fs::temp_directory_path() / ("velt-wv2-" + std::to_string(GetCurrentProcessId()));
  // Imitates an installed runtime: a folder named after the version with the engine DLL at the
  // expected place below it, and a registry value that points to that folder.
  auto install = [&](const std::wstring& version) {
    const fs::path dir = root / version;
    fs::create_directories(dir / "EBWebView" / "x64");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything looks for it.
    std::ofstream(dir / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll") << "not a real engine";
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr);
    const std::wstring v = dir.wstring();
    // The size is in bytes and includes the terminating zero, as REG_SZ data requires.
    RegSetValueExW(k, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    return dir;
  };
  const fs::path dir = install(L"120.0.2210.91");
  const auto found = find_runtime();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, L"120.0.2210.91");
  EXPECT_EQ(fs::path(found->dll), dir / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
  // A file that is no engine is refused when loaded, not trusted.
  EXPECT_THROW(create_environment(*found, L"C:\\nowhere", nullptr, nullptr), std::runtime_error);

  // Overwrites the same registry value. The newer folder is still on disk but nothing points to it
  // now, so the lookup must give up on the old version instead of searching the neighbouring
  // folders.
  install(L"85.0.564.0");
  EXPECT_FALSE(find_runtime());
  // Removing the key restores the state without a runtime, which the next test relies on.
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate");
  fs::remove_all(root);
  EXPECT_FALSE(find_runtime());
}

TEST(Runtime, AMissingRuntimeStopsTheBuildWithAPlainMessage) {
  WinShell shell("app.velt.test.noruntime", "Velt");
  try {
    // The build must throw before the next line is reached. An exception of another type is not
    // caught here and fails the test as well.
    shell.build(main_window_config(), PageConfig{});
    FAIL() << "built without a runtime";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), runtime_missing_message);
  }
  // The failed build must leave no window registered under its name, so later code cannot pick up
  // a half-built one.
  EXPECT_EQ(shell.window("main"), nullptr);
}

}  // namespace
}  // namespace velt::host::windows_shell
