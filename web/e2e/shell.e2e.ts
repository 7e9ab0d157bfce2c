// The page shell against the real pieces: the reference server serving the built app, the
// real core module, Debian's Chromium. One tab per profile, profiles side by side, the reset
// after an incompatible build, Russian from the first paint, reduced motion, offline.
import { describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { readFile } from "node:fs/promises";
import { extname, join, resolve } from "node:path";
import { freePort, startServer, useServerAndBrowser, WEBGL_SWITCHES, type RunningServer } from "./harness";

let server: RunningServer;
let browser: Browser;

useServerAndBrowser((stage) => ({ server, browser } = stage), { browserArgs: WEBGL_SWITCHES });

// Every page records its sockets to the server so a test can see them closed.
async function open(context: BrowserContext, path = ""): Promise<Page> {
  const page = await context.newPage();
  await page.addInitScript(() => {
    const sockets: WebSocket[] = [];
    const Native = WebSocket;
    (window as unknown as { __sockets: WebSocket[] }).__sockets = sockets;
    window.WebSocket = class extends Native {
      constructor(url: string | URL, protocols?: string | string[]) {
        super(url, protocols);
        sockets.push(this);
      }
    } as typeof WebSocket;
  });
  await page.goto(`${server.origin}/app/${path}`);
  return page;
}

const text = (page: Page) => page.locator("#root").innerText();
// The connection's state, which the page also writes on the document.
const status = (page: Page, value: string) =>
  page.waitForFunction((v) => document.documentElement.dataset.status === v, value, { timeout: 10000 });
const online = (page: Page) => status(page, "online");
const sockets = (page: Page) =>
  page.evaluate(() => {
    const all = (window as unknown as { __sockets: WebSocket[] }).__sockets;
    return { made: all.length, open: all.filter((s) => s.readyState <= WebSocket.OPEN).length };
  });

describe("page shell", () => {
  it("lets one tab of a profile run; Use here moves the session and the first tab stands aside", async () => {
    const context = await browser.newContext();
    const first = await open(context);
    await online(first);
    expect((await sockets(first)).open).toBe(2);

    const second = await open(context);
    await second.getByRole("button", { name: "Use here" }).waitFor();
    expect(await text(second)).toContain("Velt is open in another tab or window.");
    expect((await sockets(second)).made).toBe(0);

    await second.getByRole("button", { name: "Use here" }).click();
    await online(second);
    await first.getByRole("button", { name: "Use here" }).waitFor();
    await expect.poll(async () => (await sockets(first)).open).toBe(0);
    const { made } = await sockets(first);
    await first.waitForTimeout(1500); // longer than a first reconnect delay
    expect((await sockets(first)).made).toBe(made);
    await context.close();
  });

  it("runs ?as=x beside the default profile, each with its own database", async () => {
    const context = await browser.newContext();
    const plain = await open(context);
    const other = await open(context, "?as=x");
    for (const page of [plain, other]) await online(page);
    const names = await plain.evaluate(async () => (await indexedDB.databases()).map((d) => d.name).sort());
    expect(names).toEqual(["velt-default", "velt-x"]);
    await context.close();
  });

  it("wipes a stored state from an incompatible build, says so, and starts a new device", async () => {
    const context = await browser.newContext();
    const page = await open(context);
    await online(page);
    // Seal a client record this build cannot load, the way the page seals its own records.
    await page.evaluate(async () => {
      const db = await new Promise<IDBDatabase>((ok, fail) => {
        const r = indexedDB.open("velt-default", 1);
        r.onsuccess = () => ok(r.result);
        r.onerror = () => fail(r.error);
      });
      const get = (key: string) =>
        new Promise<unknown>((ok) => {
          const r = db.transaction("kv").objectStore("kv").get(key);
          r.onsuccess = () => ok(r.result);
        });
      const key = (await get("__key")) as CryptoKey;
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const additionalData = new TextEncoder().encode("velt-vault-v1:client");
      const data = new Uint8Array(
        await crypto.subtle.encrypt({ name: "AES-GCM", iv, additionalData }, key, new Uint8Array([0xff, 1, 2, 3])),
      );
      await new Promise<void>((ok) => {
        const tx = db.transaction("kv", "readwrite");
        tx.objectStore("kv").put({ iv, data }, "client");
        tx.oncomplete = () => ok();
      });
      db.close();
    });
    await page.reload();
    await page.getByRole("alert").waitFor();
    expect(await page.getByRole("alert").innerText()).toBe(
      "Velt was updated and the old test data could not be kept. Please sign up again.",
    );
    await online(page);
    await page.reload();
    await online(page);
    expect(await page.getByRole("alert").count()).toBe(0);
    await context.close();
  });

  it("paints Russian from the first frame when Russian is stored", async () => {
    const context = await browser.newContext();
    await context.addInitScript(() => {
      localStorage.setItem("velt:lang", "ru");
      const seen: string[] = [];
      (window as unknown as { __seen: string[] }).__seen = seen;
      new MutationObserver(() => {
        const root = document.getElementById("root");
        if (root) seen.push(root.innerText);
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    const page = await open(context);
    await page.getByText("Сообщения текут. Ключи остаются у вас.").waitFor();
    const seen = await page.evaluate(() => (window as unknown as { __seen: string[] }).__seen);
    expect(seen.some((t) => /Messages that flow|Send code|Email/.test(t))).toBe(false);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("ru");
    await context.close();
  });

  it("draws the background with WebGL2 and keeps it still for reduced motion and on a software renderer", async () => {
    // The background's frames are counted by its draw calls.
    const frames = async (reducedMotion: "reduce" | "no-preference") => {
      const context = await browser.newContext({ reducedMotion, viewport: { width: 400, height: 300 } });
      await context.addInitScript(() => {
        const w = window as unknown as { __frames: number };
        w.__frames = 0;
        const gl = WebGL2RenderingContext.prototype;
        const draw = gl.drawArrays;
        gl.drawArrays = function (this: WebGL2RenderingContext, ...args: Parameters<typeof draw>) {
          w.__frames++;
          return draw.apply(this, args);
        };
      });
      const page = await context.newPage();
      const warnings: string[] = [];
      page.on("console", (m) => {
        if (m.text().startsWith("background")) warnings.push(m.text());
      });
      await page.goto(`${server.origin}/app/`);
      await online(page);
      // At rest: a whole second goes by without a frame drawn; -1 when that never happens.
      const rest = () =>
        page.evaluate(
          () =>
            new Promise<number>((done) => {
              const w = window as unknown as { __frames: number };
              const end = Date.now() + 15000;
              let seen = -1;
              const look = () => {
                if (w.__frames === seen) done(seen);
                else if (Date.now() > end) done(-1);
                else (seen = w.__frames), setTimeout(look, 1000);
              };
              look();
            }),
        );
      const drawn = await rest();
      const canvas = page.locator("#liquid");
      const a = await canvas.screenshot();
      expect(await rest()).toBe(drawn);
      const b = await canvas.screenshot();
      const size = await page.evaluate(() => {
        const c = document.getElementById("liquid") as HTMLCanvasElement;
        return [c.width, c.height];
      });
      await context.close();
      return { same: a.equals(b), warnings, size, drawn };
    };
    // This Chromium draws with SwiftShader, which names itself: the background keeps still with
    // motion allowed too, a first frame drawn and no more (the flow itself is the unit tests').
    for (const motion of ["reduce", "no-preference"] as const) {
      const seen = await frames(motion);
      expect(seen.warnings).toEqual([]);
      expect(seen.size).toEqual([200, 150]);
      expect(seen.same).toBe(true);
      expect(seen.drawn).toBe(1);
    }
  });

  it("loads with no server at all: the interface renders, the core runs, only the connection is offline", async () => {
    // The desktop host serves the page from memory; here the built files come straight from
    // disk for an origin where nothing listens, so every socket to the server fails.
    const dist = resolve(import.meta.dirname, "../dist");
    const types: Record<string, string> = {
      ".html": "text/html",
      ".js": "text/javascript",
      ".css": "text/css",
      ".wasm": "application/wasm",
      ".woff2": "font/woff2",
      ".svg": "image/svg+xml",
      ".png": "image/png",
      ".webmanifest": "application/manifest+json",
    };
    const origin = `http://127.0.0.1:${await freePort()}`;
    const context = await browser.newContext();
    await context.route(`${origin}/**`, async (route) => {
      let path = new URL(route.request().url()).pathname;
      if (path.endsWith("/")) path += "index.html";
      try {
        const body = await readFile(join(dist, path));
        await route.fulfill({ body, contentType: types[extname(path)] ?? "application/octet-stream" });
      } catch {
        await route.fulfill({ status: 404, body: "not found" });
      }
    });
    const page = await context.newPage();
    const problems: string[] = [];
    page.on("console", (m) => {
      if (m.type() === "error" && !m.text().includes("WebSocket")) problems.push(m.text());
    });
    await page.goto(`${origin}/app/`);
    await status(page, "offline");
    expect(await page.evaluate(() => document.documentElement.dataset.core)).toBe("ready");
    expect(await page.locator("#root .wordmark").count()).toBe(1);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("shows offline when the server goes away", async () => {
    const own = await startServer();
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${own.origin}/app/`);
    await online(page);
    await own.stop();
    await status(page, "offline");
    await context.close();
  });
});
