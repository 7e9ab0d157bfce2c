// The WebView2 control inside the main window: created asynchronously from the runtime
// the loader found, it serves the asset table at velt://localhost/, keeps the page on
// that origin, sends followed links to the browser and answers window.veltHost.
// Nothing here can run without the runtime; what can be checked without it lives in
// web_request and page_bridge.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "app/shell.h"
#include "platform/windows/page_bridge.h"
#include "platform/windows/webview2_loader.h"

namespace velt::host::windows_shell {

class WebView {
 public:
  using Fatal = std::function<void(const std::string& message)>;

  // Starts creating the web view in `parent`; `fatal` is called (on the loop) when the
  // runtime fails after this returned. Throws when creation cannot even start.
  WebView(HWND parent, const RuntimeClient& runtime, const std::wstring& user_data_folder, PageConfig page,
          std::wstring start_uri, Notify notify, Fatal fatal);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  void resize(const RECT& client);
  // Hands the keyboard to the page (the control is a child window of the main one).
  void focus();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velt::host::windows_shell
