#include "platform/windows/single_instance.h"

#include <stdexcept>

#include "platform/windows/text.h"

namespace velt::host::windows_shell {

namespace {

constexpr ULONG_PTR handover_tag = 0x56454c54;  // "VELT"
constexpr size_t max_handover = 64 * 1024;

std::wstring class_name(const std::string& app_id) { return widen(app_id) + L".instance"; }

}  // namespace

// The working directory, then each argument, each ended by a NUL.
std::string encode_handover(const Handover& h) {
  std::string out = h.cwd;
  out.push_back('\0');
  for (const std::string& a : h.args) {
    out += a;
    out.push_back('\0');
  }
  return out;
}

std::optional<Handover> decode_handover(std::string_view data) {
  if (data.empty() || data.size() > max_handover || data.back() != '\0') return std::nullopt;
  Handover h;
  size_t start = 0;
  bool first = true;
  while (start < data.size()) {
    const size_t end = data.find('\0', start);
    std::string part(data.substr(start, end - start));
    if (first) {
      h.cwd = std::move(part);
      first = false;
    } else {
      h.args.push_back(std::move(part));
    }
    start = end + 1;
  }
  return h;
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& app_id, const Handover& mine) {
  const std::wstring cls = class_name(app_id);
  // Local\ keeps the name to this sign-in session, so two users never see each other.
  const std::wstring mutex_name = L"Local\\" + widen(app_id) + L".instance";
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  if (!mutex) throw std::runtime_error("cannot create the single-instance lock");

  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = inst;
    wc.lpszClassName = cls.c_str();
    RegisterClassExW(&wc);  // a second registration in the same process fails harmlessly
    HWND w = CreateWindowExW(0, cls.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, nullptr);
    if (!w) {
      CloseHandle(mutex);
      throw std::runtime_error("cannot create the single-instance window");
    }
    std::unique_ptr<SingleInstance> self(new SingleInstance(mutex, w));
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
    return self;
  }
  CloseHandle(mutex);

  // The first copy may still be creating its window: look for it for a few seconds.
  HWND target = nullptr;
  for (int i = 0; i < 100 && !target; ++i) {
    target = FindWindowExW(HWND_MESSAGE, nullptr, cls.c_str(), nullptr);
    if (!target) Sleep(50);
  }
  if (!target) throw std::runtime_error("another copy of the program is running but does not answer");
  DWORD pid = 0;
  GetWindowThreadProcessId(target, &pid);
  AllowSetForegroundWindow(pid);  // so the first copy may bring its window to the front
  const std::string data = encode_handover(mine);
  COPYDATASTRUCT cds{handover_tag, static_cast<DWORD>(data.size()), const_cast<char*>(data.data())};
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, 10000,
                           &result) ||
      result != TRUE)
    throw std::runtime_error("another copy of the program is running but does not answer");
  return nullptr;
}

SingleInstance::~SingleInstance() {
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
  CloseHandle(mutex_);
}

LRESULT CALLBACK SingleInstance::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COPYDATA) {
    auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (!self || !cds || cds->dwData != handover_tag) return FALSE;
    const auto h = decode_handover(std::string_view(static_cast<const char*>(cds->lpData), cds->cbData));
    if (!h) return FALSE;
    if (self->handler_) self->handler_(*h);
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace velt::host::windows_shell
