// Starts the real pieces for an end-to-end test: the reference server binary with a fresh
// database, and a headless Chromium from the system (never a downloaded browser). A file whose
// scenarios share one of each calls `useServerAndBrowser` at its top.
import { spawn, execFileSync, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync, existsSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium, type Browser } from "playwright-core";
import { afterAll, beforeAll } from "vitest";

const repo = resolve(import.meta.dirname, "../..");

export interface RunningServer {
  origin: string;
  port: number;
  output: () => string;
  /** Sends a signal to the server process (SIGSTOP to freeze it, SIGKILL to end it at once). */
  signal(name: NodeJS.Signals): void;
  /** Starts the server again on the same port and database (after a kill), with `args` in place of the extra settings when given. */
  restart(args?: string[]): Promise<void>;
  stop(): Promise<void>;
}

export interface ServerOptions {
  /** Listen on this port (a restarted server takes the port of the one it replaces). */
  port?: number;
  /** Extra settings after the fixed ones (for example `--admins`). */
  args?: string[];
}

export function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once("error", fail);
    s.listen(0, "127.0.0.1", () => {
      const addr = s.address();
      s.close(() => (typeof addr === "object" && addr ? ok(addr.port) : fail(new Error("no port"))));
    });
  });
}

async function waitFor(url: string, child: ChildProcess, log: () => string, ms = 20000): Promise<void> {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (child.exitCode !== null) throw new Error(`velt-server exited (${child.exitCode}):\n${log()}`);
    try {
      const r = await fetch(url);
      if (r.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`velt-server did not answer ${url} within ${ms} ms:\n${log()}`);
}

export async function startServer(options: ServerOptions = {}): Promise<RunningServer> {
  const bin = join(process.env.VELT_BIN ?? join(repo, "build/asan/bin"), "velt-server");
  if (!existsSync(bin)) throw new Error(`no server binary at ${bin}; run make native-asan`);
  const dir = mkdtempSync(join(tmpdir(), "velt-e2e-"));
  const port = options.port ?? (await freePort());
  let out = "";
  const origin = `http://127.0.0.1:${port}`;
  let child: ChildProcess;
  let extra = options.args ?? [];
  const spawnServer = async () => {
    child = spawn(bin, ["--port", String(port), "--db", join(dir, "server.db"), "--web", join(repo, "web/dist"), "--dev-mail", ...extra], {
      stdio: ["ignore", "pipe", "pipe"],
      env: { ...process.env, ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? "detect_leaks=0" },
    });
    child.stdout!.on("data", (d) => (out += d));
    child.stderr!.on("data", (d) => (out += d));
    await waitFor(`${origin}/app/`, child, () => out);
  };
  const end = async () => {
    // A process ended by a signal has no exit code, only a signal code.
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
      await exited;
      clearTimeout(timer);
    }
  };
  const stop = async () => {
    await end();
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    await spawnServer();
  } catch (err) {
    await stop();
    throw err;
  }
  return {
    origin,
    port,
    output: () => out,
    signal: (name) => void child.kill(name),
    restart: async (args?: string[]) => {
      if (args) extra = args;
      await end();
      await spawnServer();
    },
    stop,
  };
}

export async function launchBrowser(extraArgs: readonly string[] = []): Promise<Browser> {
  const executablePath = execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  return chromium.launch({ executablePath, headless: true, args: ["--no-sandbox", ...extraArgs] });
}

/** Chromium switches for the animated background: WebGL drawn by SwiftShader in a headless browser. */
export const WEBGL_SWITCHES: readonly string[] = ["--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"];

/** Chromium switches for recording: a fake camera and microphone, granted without asking, and playback without a gesture. */
export const FAKE_MEDIA_SWITCHES: readonly string[] = [
  "--use-fake-device-for-media-stream",
  "--use-fake-ui-for-media-stream",
  "--autoplay-policy=no-user-gesture-required",
];

/** The server and the browser a file's scenarios share. */
export interface Stage {
  server: RunningServer;
  browser: Browser;
}

export interface StageOptions extends ServerOptions {
  /** Extra Chromium switches (`WEBGL_SWITCHES`, `FAKE_MEDIA_SWITCHES`). */
  browserArgs?: readonly string[];
}

/**
 * Starts one server and one Chromium before the file's first scenario and ends both after its
 * last. `started` is handed the two as soon as both run; a file keeps them in its own names and
 * does the rest of its set-up (sign-ups) in a `beforeAll` of its own, which runs after this one.
 */
export function useServerAndBrowser(started: (stage: Stage) => void, options: StageOptions = {}): void {
  const { browserArgs = [], ...serverOptions } = options;
  let server: RunningServer | undefined;
  let browser: Browser | undefined;
  beforeAll(async () => {
    server = await startServer(serverOptions);
    browser = await launchBrowser(browserArgs);
    started({ server, browser });
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });
}
