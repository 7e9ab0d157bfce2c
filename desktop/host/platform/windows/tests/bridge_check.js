// Runs the Windows page bridge's script against a stand-in for WebView2's messaging and
// checks what the page's calls post and how the host's answers resolve them.
"use strict";
const fs = require("fs");
const vm = require("vm");
const assert = require("assert");

const posted = [];
let listener = null;
const window = {
  chrome: {
    webview: {
      postMessage: (m) => posted.push(m),
      addEventListener: (type, f) => {
        if (type === "message") listener = f;
      },
    },
  },
};
window.top = window;
vm.runInNewContext(fs.readFileSync(process.argv[2], "utf8"), { window });

(async () => {
  const n = window.veltHost.notification;
  const sent = n.sendNotification({ title: "Velt", body: "@bob & co=1" });
  assert.strictEqual(posted[0], "id=1&cmd=sendNotification&title=Velt&body=%40bob%20%26%20co%3D1");
  listener({ data: { id: 1, value: null } });
  assert.strictEqual(await sent, undefined);

  const granted = n.isPermissionGranted();
  assert.strictEqual(posted[1], "id=2&cmd=isPermissionGranted");
  listener({ data: { id: 99, value: false } });  // not an answer to anything: ignored
  listener({ data: { id: 2, value: true } });
  assert.strictEqual(await granted, true);

  const asked = n.requestPermission();
  listener({ data: { id: 3, value: "granted" } });
  assert.strictEqual(await asked, "granted");

  const refused = n.sendNotification("x");
  listener({ data: { id: 4, error: "invalid host call" } });
  await assert.rejects(refused, /invalid host call/);

  // Fixed: the page cannot replace the object or its functions.
  assert.throws(() => {
    window.veltHost = null;
  }, TypeError);
  assert.ok(Object.isFrozen(window.veltHost) && Object.isFrozen(window.veltHost.notification));
  console.log("bridge script: ok");
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
