// UTF-8 (the host's own strings) to and from UTF-16 (the Windows API's).
#pragma once

#include <string>
#include <string_view>

namespace velt::host::windows_shell {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace velt::host::windows_shell
