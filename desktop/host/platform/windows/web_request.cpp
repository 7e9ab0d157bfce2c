#include "platform/windows/web_request.h"

#include "platform/windows/text.h"

namespace velt::host::windows_shell {

namespace {

bool starts_with(std::wstring_view s, std::wstring_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<std::string> app_request_path(std::wstring_view uri) {
  if (!starts_with(uri, app_origin_prefix)) return std::nullopt;
  std::wstring_view path = uri.substr(app_origin.size());
  const size_t end = path.find_first_of(L"?#");
  if (end != std::wstring_view::npos) path = path.substr(0, end);
  return narrow(path);
}

std::wstring response_headers(const AssetResponse& r) {
  std::wstring h = L"Content-Type: " + widen(r.content_type);
  if (!r.content_policy.empty()) h += L"\r\nContent-Security-Policy: " + widen(r.content_policy);
  return h;
}

std::wstring_view reason_phrase(int status) {
  switch (status) {
    case 200: return L"OK";
    case 404: return L"Not Found";
    default: return L"Internal Server Error";
  }
}

Navigation navigation_for(std::wstring_view uri, bool user_initiated) {
  if (starts_with(uri, app_origin_prefix)) return Navigation::allow;
  if (starts_with(uri, L"blob:") && starts_with(uri.substr(5), app_origin_prefix)) return Navigation::allow;
  const bool external =
      starts_with(uri, L"https://") || starts_with(uri, L"http://") || starts_with(uri, L"mailto:");
  return external && user_initiated ? Navigation::open_in_browser : Navigation::refuse;
}

}  // namespace velt::host::windows_shell
