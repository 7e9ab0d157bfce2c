// The desktop host under a private X server, on the real server at the origin its build
// embeds: a person signs up in the host window by keyboard and exchanges a message with a
// Chromium profile. The host's web view is driven with xdotool, as a user would type. Each
// step waits for something it can see from outside the window: where the page's focus is
// (read over the accessibility bus, as a screen reader reads it), what the server knows, and
// what the browser profile shows.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import type { Browser } from "playwright-core";
import { loadCore } from "../src/core";
import type { Connection } from "../src/net/connection";
import { launchBrowser, startServer, type RunningServer } from "./harness";
import { nodeConnection } from "./node-peer";
import { mailCode, messages, openChatRow, openPerson, say, signUp, waitForMessage, type Person } from "./people";

const repo = resolve(import.meta.dirname, "../..");
const hostBin = join(process.env.VELT_BIN ?? join(repo, "build/asan/bin"), "velt-host");
const origin = new URL(process.env.VELT_SERVER_ORIGIN ?? "http://127.0.0.1:8420");
// The name the host's build gives its application, on the accessibility bus too.
const appId = process.env.VELT_APP_ID ?? "app.velt.desktop";

let server: RunningServer;
let browser: Browser;
let peer: Person;
let work: string;
let display = "";
let directory: Connection | undefined;
let focused: () => Promise<Focus>;
const children: ChildProcess[] = [];

function portFree(port: number): Promise<boolean> {
  return new Promise((ok) => {
    const s = createServer();
    s.once("error", () => ok(false));
    s.listen(port, "127.0.0.1", () => s.close(() => ok(true)));
  });
}

const env = () => ({
  ...process.env,
  DISPLAY: display,
  HOME: join(work, "home"),
  XDG_CONFIG_HOME: join(work, "home/.config"),
  XDG_DATA_HOME: join(work, "home/.local/share"),
  XDG_CACHE_HOME: join(work, "home/.cache"),
  XDG_RUNTIME_DIR: join(work, "run"),
  WEBKIT_DISABLE_DMABUF_RENDERER: "1",
  VELT_HOST_CONSOLE: "1",
  ASAN_OPTIONS: "detect_leaks=0",
});
const xdo = (...args: string[]) => execFileSync("xdotool", args, { env: env(), encoding: "utf8" }).trim();
const pause = (ms: number) => new Promise((ok) => setTimeout(ok, ms));
const type = (text: string) => xdo("type", "--delay", "25", text);
const keys = (...names: string[]) => {
  for (const k of names) xdo("key", k);
};

async function until<T>(what: string, probe: () => T | undefined | Promise<T | undefined>, ms = 30000, every = 200): Promise<T> {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    try {
      const v = await probe();
      if (v) return v;
    } catch {
      // not yet
    }
    await pause(every);
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** The element of the host's page that has the keyboard focus; empty while there is none. */
interface Focus {
  role?: string;
  name?: string;
}

/**
 * Asks host-focus.py, running in the host's session, once per call. When the reader ends
 * (say, Python's GObject bindings are missing), every question fails with what it printed.
 */
function focusReader(reader: ChildProcess, errors: string): () => Promise<Focus> {
  const waiting: { answer: (line: string) => void; fail: (e: Error) => void }[] = [];
  const ended = () => new Error(`the accessibility reader ended: ${existsSync(errors) ? readFileSync(errors, "utf8").trim() : ""}`);
  createInterface({ input: reader.stdout! }).on("line", (line) => waiting.shift()?.answer(line));
  reader.once("exit", () => {
    for (const w of waiting.splice(0)) w.fail(ended());
  });
  return () =>
    new Promise<Focus>((ok, fail) => {
      if (reader.exitCode !== null || reader.signalCode !== null) return fail(ended());
      waiting.push({ answer: (line) => ok(JSON.parse(line) as Focus), fail });
      reader.stdin!.write("\n");
    });
}

/** Waits until the page's focus is on the element whose accessible name starts with `name`. */
async function focusOn(name: string, ms = 30000): Promise<void> {
  const named = new RegExp(`^${name}\\b`);
  const end = Date.now() + ms;
  for (;;) {
    const now = await focused();
    if (named.test(now.name ?? "")) return;
    if (Date.now() > end) throw new Error(`timed out waiting for the focus on "${name}" (it is on ${JSON.stringify(now)})`);
    await pause(200);
  }
}

/** The core's frame builders by name, for asking the server what the app would ask. */
const frames = (core: unknown) => core as Record<string, (...a: unknown[]) => Uint8Array>;

beforeAll(async () => {
  if (!existsSync(hostBin)) throw new Error(`no host binary at ${hostBin}`);
  const port = Number(origin.port || 80);
  // The port is built into the host, so two runs on one machine take turns for it.
  await until(`port ${port} (the desktop build's server) to be free`, () => portFree(port), 240000);
  server = await startServer({ port });
  browser = await launchBrowser();
  work = mkdtempSync(join(tmpdir(), "velt-host-e2e-"));
  execFileSync("mkdir", ["-p", join(work, "home"), join(work, "run")]);
  execFileSync("chmod", ["700", join(work, "run")]);
  const x = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1400x900x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  children.push(x);
  display = ":" + (await new Promise<string>((ok) => x.stdio[3]!.once("data", (d) => ok(String(d).trim()))));
  // The host and the reader of its accessibility tree share one private session bus (and the
  // accessibility bus it starts); the session ends with the reader.
  const session = spawn(
    "dbus-run-session",
    [
      "--", "bash", "-c", '"$1" >"$2" 2>&1 & exec /usr/bin/python3 "$3" "$4" 2>"$5"', "host-session",
      hostBin, join(work, "host.log"), join(import.meta.dirname, "host-focus.py"), appId, join(work, "reader.log"),
    ],
    { env: env(), stdio: ["pipe", "pipe", "ignore"], detached: true },
  );
  children.push(session);
  focused = focusReader(session, join(work, "reader.log"));
}, 300000);

afterAll(async () => {
  // The host runs in its own process group with the session bus and the accessibility bus
  // it starts; all of them go.
  for (const c of children.reverse()) {
    try {
      if (c.spawnargs[0] === "dbus-run-session" && c.pid) process.kill(-c.pid, "SIGTERM");
      else c.kill("SIGTERM");
    } catch {
      // already gone
    }
  }
  directory?.close();
  await peer?.context.close();
  await browser?.close();
  await server?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

describe("the desktop host", () => {
  it("signs up by keyboard and exchanges a message with a browser profile", async () => {
    peer = await openPerson(browser, server.origin);
    await signUp(peer.page, server.origin, "web@example.org", "webpeer");
    const core = await loadCore(new Uint8Array(readFileSync(resolve(import.meta.dirname, "../src/core/velt_wasm_bg.wasm"))));
    const anon = (directory = nodeConnection(core, server, null));

    const win = await until("the host window", () => xdo("search", "--onlyvisible", "--name", "^Velt$").split("\n")[0]);
    xdo("windowfocus", "--sync", win);
    try {
      // The e-mail field takes the focus once the page runs; keys sent before would be lost.
      await focusOn("Email", 60000);
      const address = "desk@example.org";
      type(address);
      keys("Return");
      // The code step shows once the server has sent the code.
      await focusOn("Code");
      type(await mailCode(server.origin, address));
      keys("Tab");
      type("desktop");
      keys("Return");
      // The keys are made, the account is created on the server, the recovery step shows
      // (its title takes the focus), and then the device publishes its key packages: once one
      // can be claimed, the step is there. A claim is limited per hour, a lookup is not, so
      // the claims wait for the account and then go at a slower pace.
      await until("the account @desktop on the server", () => anon.request((id) => frames(core).frameLookup!(id, "desktop")), 90000);
      await until(
        "a key package of @desktop",
        async () => ((await anon.request((id) => frames(core).frameClaimKeyPackages!(id, "desktop", undefined))).packages as unknown[]).length > 0,
        60000,
        1000,
      );
      // From the title: past Download and Copy to the box, then Continue.
      keys("Tab", "Tab", "Tab", "space", "Tab", "Return");
      // Ready: the start-a-chat field has the focus; the chat it opens takes the typing.
      await focusOn("Start a chat");
      type("webpeer");
      keys("Return");
      // The peer's list shows the chat as soon as the desktop has made it; the desktop opens
      // it after that, and its message box takes the focus.
      await openChatRow(peer.page, "desktop");
      await focusOn("Message");
      type("Hello from the desktop");
      keys("Return");
      await waitForMessage(peer.page, "Hello from the desktop", 40000);
    } catch (e) {
      // What the window showed, and what its page wrote to the console.
      execFileSync("import", ["-window", "root", join(repo, "build/host-e2e-failed.png")], { env: env() });
      copyFileSync(join(work, "host.log"), join(repo, "build/host-e2e-failed.log"));
      throw e;
    }

    await peer.page.getByRole("button", { name: "Accept" }).click();
    await say(peer.page, "Hi desktop");
    // The host shows the reply in its open chat, so it reports it read.
    await peer.page.getByText("Read", { exact: true }).waitFor({ timeout: 40000 });
    expect(await messages(peer.page)).toEqual(["Hello from the desktop", "Hi desktop"]);
    execFileSync("import", ["-window", "root", join(repo, "build/host-e2e.png")], { env: env() });
    expect(readFileSync(join(repo, "build/host-e2e.png")).length).toBeGreaterThan(1000);
  }, 180000);
});
