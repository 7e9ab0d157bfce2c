// velt-host-probe: reads and answers the host's message boxes for the process tests.
//   velt-host-probe wait <title> <seconds>   prints the text of the first message box with
//                                            that title, presses its OK button; exit 1 if none
//   velt-host-probe count <title>            prints how many such message boxes are open
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<HWND> boxes(const std::wstring& title) {
  std::vector<HWND> out;
  HWND h = nullptr;
  while ((h = FindWindowExW(nullptr, h, L"#32770", title.c_str())) != nullptr) out.push_back(h);
  return out;
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring mode = argv[1];
  const std::wstring title = argv[2];
  if (mode == L"count") {
    std::printf("%zu\n", boxes(title).size());
    return 0;
  }
  const int seconds = argc > 3 ? _wtoi(argv[3]) : 20;
  for (int i = 0; i < seconds * 10; ++i) {
    const auto found = boxes(title);
    if (!found.empty()) {
      wchar_t text[2048] = {};
      GetDlgItemTextW(found.front(), 0xFFFF, text, 2048);  // the message box's text control
      std::printf("%s\n", utf8(text).c_str());
      std::fflush(stdout);
      PostMessageW(found.front(), WM_COMMAND, IDOK, 0);
      return 0;
    }
    Sleep(100);
  }
  return 1;
}
