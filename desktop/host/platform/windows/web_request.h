// What the web view's requests and navigations mean to the host, apart from WebView2
// itself: the page lives at velt://localhost/ (a custom scheme registered with the
// runtime, the same origin as on Linux) and everything else leaves the app.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assets/content_policy.h"

namespace velt::host::windows_shell {

inline constexpr std::wstring_view app_scheme = L"velt";
inline constexpr std::wstring_view app_origin = L"velt://localhost";
inline constexpr std::wstring_view app_origin_prefix = L"velt://localhost/";

// The asset path of an app URI ("velt://localhost/app/index.html?x#y" → "/app/index.html");
// nullopt for any other URI.
std::optional<std::string> app_request_path(std::wstring_view uri);

// The header block a WebView2 response is created with: the content type, and the content
// policy on HTML pages.
std::wstring response_headers(const AssetResponse& r);

// The reason phrase of the statuses the asset table answers with.
std::wstring_view reason_phrase(int status);

enum class Navigation { allow, open_in_browser, refuse };

// The app's own pages (and the object URLs it makes) stay in the window; a link the user
// followed to the web or to mail goes to the default browser; anything else is refused.
Navigation navigation_for(std::wstring_view uri, bool user_initiated);

}  // namespace velt::host::windows_shell
