// window.veltHost as the page sees it, the same on every platform. Each backend's bridge
// script defines `call(message)`, a promise of the host's answer to a message
// { cmd, title, body }, and then runs this. The object is frozen and the property fixed,
// so the page cannot swap its functions.
#pragma once

namespace velt::host {

inline constexpr const char* page_api_script = R"JS(
  const text = (v) => (v === undefined || v === null ? "" : String(v));
  const notification = Object.freeze({
    isPermissionGranted: () => call({ cmd: "isPermissionGranted" }).then((v) => v === true),
    requestPermission: () => call({ cmd: "requestPermission" }).then((v) => String(v)),
    sendNotification: (options) => {
      const o = typeof options === "string" ? { title: options } : options || {};
      return call({ cmd: "sendNotification", title: text(o.title), body: text(o.body) }).then(() => undefined);
    },
  });
  Object.defineProperty(window, "veltHost", {
    value: Object.freeze({ notification }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
)JS";

}  // namespace velt::host
