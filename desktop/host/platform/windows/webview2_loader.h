// Finding and starting the WebView2 runtime the way Microsoft's WebView2Loader does, which
// this build cannot link: the runtime's install folder is the "EBWebView" value under
// the EdgeUpdate ClientState key of its channel (machine-wide, 32-bit registry view
// first, then per user), its engine is EBWebView\x64\EmbeddedBrowserWebView.dll inside that
// folder, and the folder's name is the runtime's version, which must be at least the
// first one that WebView2 supports.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/webview2.h"

namespace velt::host::windows_shell {

extern const char* const runtime_missing_message;

struct RuntimeClient {
  std::wstring dll;      // ...\EBWebView\x64\EmbeddedBrowserWebView.dll
  std::wstring version;  // "120.0.2210.91"
};

std::optional<RuntimeClient> find_runtime();

// Dotted four-part versions; anything else is not a version and never at least `min`.
bool version_at_least(std::wstring_view version, std::wstring_view min);

// Loads the engine and starts creating an environment; the handler gets the result on
// this thread's message loop. Throws when the engine cannot be loaded or refuses.
void create_environment(const RuntimeClient& client, const std::wstring& user_data_folder,
                        IUnknown* options, wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace velt::host::windows_shell
