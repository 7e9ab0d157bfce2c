// Connections of the web application against the real reference server: authentication with
// the core's device key, requests on both connections, and what happens when the server dies
// and comes back. The core module runs in Node, the socket is the `ws` client.
import { afterEach, describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { loadCore, type Core } from "../src/core";
import type { Connection, ConnectionHandlers } from "../src/net/connection";
import { startServer, type RunningServer } from "./harness";
import { nodeConnection } from "./node-peer";

const wasm = readFileSync(resolve(import.meta.dirname, "../src/core/velt_wasm_bg.wasm"));
let core: Core;
const running: RunningServer[] = [];
const connections: Connection[] = [];

async function server(port?: number): Promise<RunningServer> {
  const s = await startServer({ port });
  running.push(s);
  return s;
}

function connect(s: RunningServer, home: boolean, handlers: ConnectionHandlers = {}, random = Math.random) {
  const c = nodeConnection(core, s, home ? core.VeltClient.newDevice() : null, handlers, random);
  connections.push(c);
  return c;
}

const builder = (name: string, ...args: unknown[]) => (id: number) =>
  (core as unknown as Record<string, (id: number, ...rest: unknown[]) => Uint8Array>)[name](id, ...args);

afterEach(async () => {
  for (const c of connections.splice(0)) c.close();
  for (const s of running.splice(0)) await s.stop();
});

describe("connections to the reference server", () => {
  it("authenticates the home connection and answers requests on both", async () => {
    core ??= await loadCore(new Uint8Array(wasm));
    const s = await server();
    const statuses: string[] = [];
    const home = connect(s, true, { onStatus: (x) => statuses.push(x) });
    const anon = connect(s, false);
    await home.ready;
    expect(home.isReady).toBe(true);
    expect(statuses).toEqual(["connecting", "online"]);
    const me = await home.request(builder("frameMe"));
    expect(me).toMatchObject({ ok: true, kind: "me", me: { status: "new" } });
    await anon.ready;
    const pong = await anon.request(builder("framePing", 0));
    expect(pong).toMatchObject({ ok: true, kind: "pong" });
    expect(anon.nextId).toBe(2); // the anonymous connection sent nothing before its request
  });

  it("fails pending requests when the server dies and reconnects with backoff when it returns", async () => {
    core ??= await loadCore(new Uint8Array(wasm));
    const first = await server();
    const attempts: number[] = [];
    const home = connect(first, true, { onStatus: (x) => x === "connecting" && attempts.push(Date.now()) }, () => 0);
    await home.ready;

    first.signal("SIGSTOP"); // nothing is answered from now on
    const pending = [1, 2, 3].map(() => home.request(builder("frameMe")).catch((e: Error) => e.message));
    await new Promise((r) => setTimeout(r, 200));
    expect(home.pending.size).toBe(3);
    first.signal("SIGKILL");
    expect(await Promise.all(pending)).toEqual(["disconnected", "disconnected", "disconnected"]);
    expect(home.isReady).toBe(false);

    // Refused attempts at 375, 750, 1500 ms … apart; the server is back after about 2 s.
    await new Promise((r) => setTimeout(r, 2000));
    await server(first.port);
    await home.ready;
    expect(home.isReady).toBe(true);
    const gaps = attempts.slice(1).map((t, i) => t - attempts[i]);
    expect(gaps.length).toBeGreaterThanOrEqual(3);
    for (const [i, gap] of gaps.slice(0, 3).entries()) expect(gap).toBeGreaterThanOrEqual(375 * 2 ** i - 20);
    const me = await home.request(builder("frameMe"));
    expect(me.kind).toBe("me");
  }, 30000);
});
