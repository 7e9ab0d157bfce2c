// velt-host.exe: the Velt desktop client on Windows.
#include <windows.h>
// (after windows.h)
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/host_app.h"
#include "platform/windows/text.h"
#include "platform/windows/win_shell.h"

int main() {
  using namespace velt::host;
  // Sharp text on high-DPI screens; the manifest asks for the same, this covers a
  // program started without it.
  SetProcessDPIAware();
  // WebView2 and the shell's COM objects live on this one apartment thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  std::vector<std::string> args;
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 1; i < argc; ++i) args.push_back(windows_shell::narrow(argv[i]));
    LocalFree(argv);
  }

  const HostConfig config = built_config();
  windows_shell::WinShell shell(config.app_id, config.product_name);
  HostApp app(shell, config, web_assets());
  const int code = app.run(args);
  CoUninitialize();
  return code;
}
