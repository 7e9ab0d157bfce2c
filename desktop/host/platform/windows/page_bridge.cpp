#include "platform/windows/page_bridge.h"

#include <cstdlib>

#include "app/page_api.h"
#include "platform/windows/text.h"

namespace velt::host::windows_shell {

std::wstring bridge_script() {
  return widen(std::string(R"JS((() => {
  const wv = window.chrome && window.chrome.webview;
  if (!wv || window.top !== window) return;
  const pending = new Map();
  let next = 1;
  wv.addEventListener("message", (e) => {
    const m = e.data;
    if (!m || typeof m.id !== "number" || !pending.has(m.id)) return;
    const p = pending.get(m.id);
    pending.delete(m.id);
    if (m.error) p.reject(new Error(m.error));
    else p.resolve(m.value);
  });
  const call = (message) =>
    new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      const all = Object.assign({ id }, message);
      wv.postMessage(Object.keys(all).map((k) => k + "=" + encodeURIComponent(String(all[k]))).join("&"));
    });)JS") + page_api_script + "})();");
}

namespace {

constexpr size_t max_text_bytes = 4096;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex_value(s[i + 1]);
    const int lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// Cuts at most max_text_bytes, never inside a UTF-8 sequence.
std::string limited(std::string s) {
  if (s.size() <= max_text_bytes) return s;
  size_t end = max_text_bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s;
}

}  // namespace

std::optional<BridgeCall> parse_bridge_call(std::string_view message) {
  BridgeCall call;
  bool has_id = false;
  while (!message.empty()) {
    const size_t amp = message.find('&');
    const std::string_view pair = message.substr(0, amp);
    message = amp == std::string_view::npos ? std::string_view() : message.substr(amp + 1);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const auto value = percent_decode(pair.substr(eq + 1));
    if (!value) return std::nullopt;
    const std::string_view key = pair.substr(0, eq);
    if (key == "id") {
      char* end = nullptr;
      call.id = std::strtoll(value->c_str(), &end, 10);
      if (value->empty() || *end != '\0' || call.id <= 0) return std::nullopt;
      has_id = true;
    } else if (key == "cmd") {
      call.cmd = *value;
    } else if (key == "title") {
      call.title = *value;
    } else if (key == "body") {
      call.body = *value;
    }
  }
  if (!has_id || call.cmd.empty()) return std::nullopt;
  return call;
}

std::string answer_bridge_call(const BridgeCall& call, const Notify& notify) {
  const std::string id = "{\"id\":" + std::to_string(call.id) + ",";
  // Windows shows toasts of any program that has an application identity; there is no
  // permission to ask for.
  if (call.cmd == "isPermissionGranted") return id + "\"value\":true}";
  if (call.cmd == "requestPermission") return id + "\"value\":\"granted\"}";
  if (call.cmd == "sendNotification") {
    notify(limited(call.title), limited(call.body));
    return id + "\"value\":null}";
  }
  return id + "\"error\":\"invalid host call\"}";
}

}  // namespace velt::host::windows_shell
