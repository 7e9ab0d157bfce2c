// Start at sign-in for the current user: a value under the Run key holding the quoted
// program path and its launch arguments. The task manager's start-up list keeps the
// user's own on/off switch for that value under StartupApproved\Run; an entry switched
// off there does not count as enabled.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velt::host::windows_shell {

class RunKeyAutostart {
 public:
  // `root` is HKEY_CURRENT_USER outside tests.
  RunKeyAutostart(HKEY root, std::wstring value_name, std::wstring command);

  // Writes the Run value and clears a "switched off" mark the user left in StartupApproved.
  void enable() const;
  // Removes the Run value and its StartupApproved mark; absent values are not an error.
  void disable() const;
  bool is_enabled() const;

  const std::wstring& command() const { return command_; }

 private:
  HKEY root_;
  std::wstring name_;
  std::wstring command_;
};

// "\"C:\\path\\velt-host.exe\" --hidden": the program quoted, each argument after it
// (quoted when it holds a space).
std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& args);

// Whether a StartupApproved value lets the entry run: the system writes 12 bytes whose
// first byte is even while the entry is on and odd once the user switched it off.
bool startup_approved_allows(const std::vector<std::uint8_t>& value);

}  // namespace velt::host::windows_shell
