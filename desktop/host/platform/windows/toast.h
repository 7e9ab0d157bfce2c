// Windows toast notifications of the application, through the WinRT notification API
// (loaded at run time from combase.dll). Toasts are shown under the process's
// AppUserModelID, which the installer's Start-menu shortcut also carries: Windows shows
// toasts only for an identity it knows from such a shortcut.
#pragma once

#include <string>
#include <string_view>

namespace velt::host::windows_shell {

// The toast's content: a generic toast with the title and the body as its two lines.
std::wstring toast_xml(std::wstring_view title, std::wstring_view body);

class Toaster {
 public:
  explicit Toaster(std::wstring app_user_model_id) : aumid_(std::move(app_user_model_id)) {}
  // Shows one toast; throws std::runtime_error when the system cannot show it.
  void show(const std::string& title, const std::string& body) const;

 private:
  std::wstring aumid_;
};

}  // namespace velt::host::windows_shell
