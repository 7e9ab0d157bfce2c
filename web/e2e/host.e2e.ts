// The desktop host under a private X server, on the real server at the origin its build
// embeds: a person signs up in the host window by keyboard and exchanges a message with a
// Chromium profile. The host's web view is driven with xdotool, as a user would type.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Browser } from "playwright-core";
import { launchBrowser, startServer, type RunningServer } from "./harness";
import { messages, openChatRow, openPerson, say, signUp, waitForMessage, type Person } from "./people";

const repo = resolve(import.meta.dirname, "../..");
const hostBin = join(process.env.VELT_BIN ?? join(repo, "build/asan/bin"), "velt-host");
const origin = new URL(process.env.VELT_SERVER_ORIGIN ?? "http://127.0.0.1:8420");

let server: RunningServer;
let browser: Browser;
let peer: Person;
let work: string;
let display = "";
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
  NO_AT_BRIDGE: "1",
  GTK_A11Y: "none",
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

async function until<T>(what: string, probe: () => T | undefined | Promise<T | undefined>, ms = 30000): Promise<T> {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    try {
      const v = await probe();
      if (v) return v;
    } catch {
      // not yet
    }
    await pause(200);
  }
  throw new Error(`timed out waiting for ${what}`);
}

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
  const host = spawn("dbus-run-session", ["--", hostBin], { env: env(), stdio: "ignore", detached: true });
  children.push(host);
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
  await peer?.context.close();
  await browser?.close();
  await server?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

async function mail(email: string): Promise<string | undefined> {
  const r = await fetch(`${server.origin}/dev/mail?to=${encodeURIComponent(email)}`);
  return r.ok ? (await r.text()).trim() : undefined;
}

describe("the desktop host", () => {
  it("signs up by keyboard and exchanges a message with a browser profile", async () => {
    peer = await openPerson(browser, server.origin);
    await signUp(peer.page, server.origin, "web@example.org", "webpeer");

    const win = await until("the host window", () => xdo("search", "--onlyvisible", "--name", "^Velt$").split("\n")[0]);
    xdo("windowfocus", "--sync", win);
    // The e-mail field takes the focus once the page runs. Keys sent while it is still
    // loading can be lost, so the first letters may go nowhere and the code go to a shorter
    // address; then "Use another email" (just before the code field) brings the field back.
    const address = "desk@example.org";
    const shortened = Array.from({ length: address.indexOf("@") - 1 }, (_, i) => address.slice(i + 1));
    const seen = new Set<string>();
    const code = await until(
      "the e-mail code",
      async () => {
        keys("ctrl+a");
        type(address);
        keys("Return");
        await pause(2000);
        const sent = await mail(address);
        if (sent) return sent;
        for (const wrong of shortened) {
          const other = await mail(wrong);
          if (other && !seen.has(other)) {
            seen.add(other);
            keys("shift+Tab", "Return");
            await pause(1000);
            break;
          }
        }
        return undefined;
      },
      60000,
    );
    type(code);
    keys("Tab");
    type("desktop");
    keys("Return");
    // The recovery step starts at its title: past Download and Copy to the box, then Continue.
    // Nothing outside the window shows when the keys are made, so this waits generously.
    await pause(12000);
    keys("Tab", "Tab", "Tab", "space", "Tab", "Return");
    await pause(3000);
    // Ready: the start-a-chat field has the focus; the chat it opens takes the typing. The
    // peer's list shows the chat as soon as the desktop has made it.
    type("webpeer");
    keys("Return");
    try {
      await openChatRow(peer.page, "desktop");
    } catch (e) {
      execFileSync("import", ["-window", "root", join(repo, "build/host-e2e-failed.png")], { env: env() });
      throw e;
    }
    await pause(1000);
    type("Hello from the desktop");
    keys("Return");

    await waitForMessage(peer.page, "Hello from the desktop", 40000);
    await peer.page.getByRole("button", { name: "Accept" }).click();
    await say(peer.page, "Hi desktop");
    // The host shows the reply in its open chat, so it reports it read.
    await peer.page.getByText("Read", { exact: true }).waitFor({ timeout: 40000 });
    expect(await messages(peer.page)).toEqual(["Hello from the desktop", "Hi desktop"]);
    execFileSync("import", ["-window", "root", join(repo, "build/host-e2e.png")], { env: env() });
    expect(readFileSync(join(repo, "build/host-e2e.png")).length).toBeGreaterThan(1000);
  }, 180000);
});
