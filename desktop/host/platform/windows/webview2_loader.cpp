/*
 * Finds an installed WebView2 engine in the registry and calls its exported creation function
 * directly. The search goes through channels in order of preference and, for each, through three
 * registry places; a folder counts only if its name is a recent enough version and the engine file
 * exists in it. The first match supplies the path that create_environment later loads. A failed
 * search gives an empty result, while a failed start throws.
 */
#include "platform/windows/webview2_loader.h"

#include <array>
#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <vector>

namespace velt::host::windows_shell {

const char* const runtime_missing_message =
    "the Microsoft Edge WebView2 Runtime is not installed. Install it from Microsoft "
    "(https://go.microsoft.com/fwlink/p/?LinkId=2124703) and start Velt again";

namespace {

constexpr std::wstring_view minimum_version = L"86.0.616.0";
constexpr std::wstring_view client_dll = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// Stable, Beta, Dev, Canary: the loader prefers the stable runtime.
constexpr std::array<const wchar_t*, 4> channels = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};

// Absence, a wrong value type and a read error all give an empty result, so the caller can simply
// try the next place.
std::optional<std::wstring> read_string(HKEY root, const std::wstring& key, REGSAM view) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &k) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  std::optional<std::wstring> out;
  if (RegQueryValueExW(k, L"EBWebView", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
      size >= sizeof(wchar_t)) {
    // The size is in bytes, so 10 bytes give 5 characters plus one spare zero. Registry strings
    // need not be terminated, and the spare makes reading up to the first zero well defined.
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(k, L"EBWebView", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) ==
        ERROR_SUCCESS)
      out = std::wstring(buf.data());
  }
  RegCloseKey(k);
  return out;
}

std::optional<RuntimeClient> client_in(std::wstring folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const size_t slash = folder.find_last_of(L"\\/");
  RuntimeClient c{folder + std::wstring(client_dll),
                  slash == std::wstring::npos ? folder : folder.substr(slash + 1)};
  if (!version_at_least(c.version, minimum_version)) return std::nullopt;
  const DWORD attrs = GetFileAttributesW(c.dll.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  return c;
}

bool parse_version(std::wstring_view v, std::array<unsigned long, 4>& out) {
  for (size_t part = 0; part < 4; ++part) {
    if (v.empty() || v.front() < L'0' || v.front() > L'9') return false;
    unsigned long n = 0;
    while (!v.empty() && v.front() >= L'0' && v.front() <= L'9') {
      n = n * 10 + static_cast<unsigned long>(v.front() - L'0');
      // Checking after each digit keeps the product within 32 bits: at most 16777215 * 10 + 9 on
      // the next round.
      if (n > 0xFFFFFFu) return false;
      v.remove_prefix(1);
    }
    out[part] = n;
    if (part < 3) {
      if (v.empty() || v.front() != L'.') return false;
      v.remove_prefix(1);
    }
  }
  return v.empty();
}

}  // namespace

bool version_at_least(std::wstring_view version, std::wstring_view min) {
  std::array<unsigned long, 4> a{}, b{};
  if (!parse_version(version, a) || !parse_version(min, b)) return false;
  return a >= b;
}

std::optional<RuntimeClient> find_runtime() {
  for (const wchar_t* channel : channels) {
    const std::wstring key = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + channel;
    const std::array<std::pair<HKEY, REGSAM>, 3> places = {{
        {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
        {HKEY_CURRENT_USER, 0},
    }};
    for (const auto& [root, view] : places) {
      if (const auto folder = read_string(root, key, view)) {
        // A stale entry, such as one whose engine file is gone, does not end the search.
        if (auto c = client_in(*folder)) return c;
      }
    }
  }
  return std::nullopt;
}

// The altered search path makes the engine's own dependencies resolve from its folder instead of
// the program's.
void create_environment(const RuntimeClient& client, const std::wstring& user_data_folder, IUnknown* options,
                        wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The engine stays loaded for the life of the process, as with Microsoft's loader.
  HMODULE engine = LoadLibraryExW(client.dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!engine) throw std::runtime_error("the WebView2 runtime cannot be loaded");
  auto create = reinterpret_cast<wv2::CreateEnvironmentInternal>(
      reinterpret_cast<void*>(GetProcAddress(engine, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!create) throw std::runtime_error("the WebView2 runtime has no entry point the host knows");
  // Success here only means that creation has started; the handler receives the environment or a
  // later error.
  const HRESULT hr = create(true, 0, user_data_folder.c_str(), options, handler);
  if (FAILED(hr)) {
    char text[64];
    std::snprintf(text, sizeof(text), "the web view did not start (error 0x%08lx)", static_cast<unsigned long>(hr));
    throw std::runtime_error(text);
  }
}

}  // namespace velt::host::windows_shell
