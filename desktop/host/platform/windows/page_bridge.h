// window.veltHost in the WebView2 page: a script injected before the page's own runs
// posts each call as a message ("id=…&cmd=…&title=…&body=…", each value URI-encoded);
// the host answers with a JSON message carrying the same id.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velt::host::windows_shell {

std::wstring bridge_script();

struct BridgeCall {
  long long id = 0;
  std::string cmd;
  std::string title;
  std::string body;
};

// nullopt for anything that is not a well-formed call.
std::optional<BridgeCall> parse_bridge_call(std::string_view message);

// Runs the call and returns the JSON answer; `notify` shows one notification. Titles and
// bodies longer than 4096 bytes are cut at a character boundary.
using Notify = std::function<void(const std::string& title, const std::string& body)>;
std::string answer_bridge_call(const BridgeCall& call, const Notify& notify);

}  // namespace velt::host::windows_shell
