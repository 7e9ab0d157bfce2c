#include "platform/windows/run_key.h"

#include <stdexcept>
#include <string>

#include "app/config.h"
#include "platform/windows/text.h"

namespace velt::host::windows_shell {

namespace {

const std::wstring run_key = widen(windows_run_key);
const std::wstring approved_key = widen(windows_startup_approved_key);

std::runtime_error registry_error(const char* what, LSTATUS status) {
  return std::runtime_error(std::string(what) + " (error " + std::to_string(status) + ")");
}

void delete_value(HKEY root, const std::wstring& key, const std::wstring& name) {
  HKEY k = nullptr;
  LSTATUS s = RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE, &k);
  if (s == ERROR_FILE_NOT_FOUND) return;
  if (s != ERROR_SUCCESS) throw registry_error("cannot open the start-up registry key", s);
  s = RegDeleteValueW(k, name.c_str());
  RegCloseKey(k);
  if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) throw registry_error("cannot remove the start-up entry", s);
}

}  // namespace

RunKeyAutostart::RunKeyAutostart(HKEY root, std::wstring value_name, std::wstring command)
    : root_(root), name_(std::move(value_name)), command_(std::move(command)) {}

void RunKeyAutostart::enable() const {
  HKEY k = nullptr;
  LSTATUS s = RegCreateKeyExW(root_, run_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr);
  if (s != ERROR_SUCCESS) throw registry_error("cannot open the Run registry key", s);
  s = RegSetValueExW(k, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command_.c_str()),
                     static_cast<DWORD>((command_.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
  if (s != ERROR_SUCCESS) throw registry_error("cannot write the Run entry", s);
  // Asking for autostart in the tray overrides an earlier "off" in the task manager.
  delete_value(root_, approved_key, name_);
}

void RunKeyAutostart::disable() const {
  delete_value(root_, run_key, name_);
  delete_value(root_, approved_key, name_);
}

bool RunKeyAutostart::is_enabled() const {
  DWORD type = 0;
  DWORD size = 0;
  LSTATUS s = RegGetValueW(root_, run_key.c_str(), name_.c_str(), RRF_RT_REG_SZ, &type,
                           nullptr, &size);
  if (s == ERROR_FILE_NOT_FOUND) return false;
  if (s != ERROR_SUCCESS) throw registry_error("cannot read the Run entry", s);

  size = 0;
  s = RegGetValueW(root_, approved_key.c_str(), name_.c_str(), RRF_RT_REG_BINARY, nullptr, nullptr, &size);
  if (s == ERROR_FILE_NOT_FOUND) return true;  // never switched in the task manager
  std::vector<std::uint8_t> approved(size);
  if (s == ERROR_SUCCESS && size > 0)
    s = RegGetValueW(root_, approved_key.c_str(), name_.c_str(), RRF_RT_REG_BINARY, nullptr, approved.data(), &size);
  if (s != ERROR_SUCCESS) throw registry_error("cannot read the start-up switch", s);
  approved.resize(size);
  return startup_approved_allows(approved);
}

std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& args) {
  std::wstring out = L"\"" + program + L"\"";
  for (const std::wstring& a : args) {
    out += L' ';
    out += a.find(L' ') == std::wstring::npos && !a.empty() ? a : L"\"" + a + L"\"";
  }
  return out;
}

bool startup_approved_allows(const std::vector<std::uint8_t>& value) {
  return value.empty() || (value[0] & 1) == 0;
}

}  // namespace velt::host::windows_shell
