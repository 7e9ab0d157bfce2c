// The Windows test program's entry: GoogleTest, or a child role when started by a test.
#include <gtest/gtest.h>
#include <windows.h>
// (after windows.h)
#include <shellapi.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/windows/page_bridge.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/text.h"
#include "windows_test_support.h"

namespace velt::host::windows_shell {

// Starts this same executable in another role and returns its exit code, or -1 if no process could
// be created. The caller's messages are pumped during the wait: a child handing over with
// WM_COPYDATA blocks until the window on this thread has answered, so a plain wait would hang
// both.
int run_child(const std::vector<std::string>& args) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(self) + L"\"";
  // Arguments are quoted but not escaped, so callers pass none that holds a quote or ends in a
  // backslash.
  for (const std::string& a : args) cmd += L" \"" + widen(a) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  CloseHandle(pi.hThread);
  const DWORD deadline = GetTickCount() + 60000;
  for (;;) {
    // The 200 ms limit lets the deadline below be checked even when no message arrives.
    const DWORD r = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 200, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (GetTickCount() > deadline) {
      TerminateProcess(pi.hProcess, child_failed);
      break;
    }
  }
  DWORD code = child_failed;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

}  // namespace velt::host::windows_shell

int main() {
  using namespace velt::host::windows_shell;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i]));
  LocalFree(argv);

  // The page bridge's script, for the script check in Node (run.sh).
  if (args.size() == 2 && args[1] == "--print-bridge-script") {
    std::cout << narrow(bridge_script());
    return 0;
  }

  // A second start of the program, as far as the single-instance lock is concerned.
  if (args.size() >= 3 && args[1] == "--instance-child") {
    try {
      // The first three entries are the program, the role and the app id; the rest are handed
      // over.
      const Handover mine{std::vector<std::string>(args.begin() + 3, args.end()), "C:\\"};
      // The temporary instance dies with this statement, so a child that got the lock gives it up
      // before it exits.
      return SingleInstance::acquire(args[2], mine) ? child_acquired : child_forwarded;
    } catch (const std::exception& e) {
      std::cerr << "child: " << e.what() << "\n";
      return child_failed;
    }
  }

  // These pointers refer into args, which must stay unchanged while GoogleTest reads them.
  std::vector<char*> raw;
  for (std::string& a : args) raw.push_back(a.data());
  int n = static_cast<int>(raw.size());
  ::testing::InitGoogleTest(&n, raw.data());
  return RUN_ALL_TESTS();
}
