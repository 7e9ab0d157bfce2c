// One running host per user session: a named mutex says whether a copy runs, and a
// message-only window of the first copy receives the arguments and working directory of
// every later start (WM_COPYDATA), which then ends.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velt::host::windows_shell {

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};

std::string encode_handover(const Handover& h);
std::optional<Handover> decode_handover(std::string_view data);

class SingleInstance {
 public:
  using Handler = std::function<void(const Handover&)>;

  // The first copy gets an instance that receives handovers on this thread's message
  // loop. A later copy hands `mine` to the first and gets nullptr; if the first copy
  // cannot be reached, it throws.
  static std::unique_ptr<SingleInstance> acquire(const std::string& app_id, const Handover& mine);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  void set_handler(Handler h) { handler_ = std::move(h); }
  HWND window() const { return window_; }

 private:
  SingleInstance(HANDLE mutex, HWND window) : mutex_(mutex), window_(window) {}
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  HANDLE mutex_;
  HWND window_;
  Handler handler_;
};

}  // namespace velt::host::windows_shell
