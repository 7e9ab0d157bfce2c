// The preparation steps in Chromium itself: the media module is bundled and loaded into a blank
// page of a loopback origin, where the canvas, the recorders and the fake microphone are real.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { resolve } from "node:path";
import { build } from "vite";
import type { Browser, Page } from "playwright-core";
import { launchBrowser } from "./harness";

let browser: Browser;
let page: Page;

beforeAll(async () => {
  const built = await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(import.meta.dirname, "../src/media/prepare.ts"), formats: ["iife"], name: "veltMedia" },
    },
  });
  const output = (Array.isArray(built) ? built[0] : built) as { output: { code?: string }[] };
  const code = output.output[0]!.code!;
  browser = await launchBrowser(["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required"]);
  const context = await browser.newContext();
  page = await context.newPage();
  await page.route("http://127.0.0.1:9/**", (r) => r.fulfill({ contentType: "text/html", body: "<!doctype html><title>media</title>" }));
  await page.goto("http://127.0.0.1:9/media");
  await page.addScriptTag({ content: code });
}, 120000);

afterAll(async () => {
  await browser?.close();
});

declare const veltMedia: typeof import("../src/media/prepare");

describe("media preparation in Chromium", () => {
  it("scales photos to 1600 px as WebP with a 24 px JPEG preview, and keeps smaller ones", async () => {
    const results = await page.evaluate(async () => {
      const picture = async (w: number, h: number) => {
        const c = document.createElement("canvas");
        c.width = w;
        c.height = h;
        const g = c.getContext("2d")!;
        g.fillStyle = "#3a7";
        g.fillRect(0, 0, w, h);
        g.fillStyle = "#e33";
        g.fillRect(0, 0, w / 2, h / 3);
        return new Promise<Blob>((ok) => c.toBlob((b) => ok(b!), "image/png"));
      };
      const out = [];
      for (const [w, h] of [[3000, 4000], [800, 600]]) {
        const m = await veltMedia.preparePhoto(await picture(w, h));
        const shown = await createImageBitmap(new Blob([m.bytes as BlobPart], { type: m.mime }));
        const preview = await createImageBitmap(new Blob([m.preview as BlobPart], { type: "image/jpeg" }));
        out.push({ mime: m.mime, width: m.width, height: m.height, decoded: [shown.width, shown.height], preview: [preview.width, preview.height], jpeg: [m.preview[0], m.preview[1]], local: m.local.startsWith("blob:") });
      }
      return out;
    });
    expect(results).toEqual([
      { mime: "image/webp", width: 1200, height: 1600, decoded: [1200, 1600], preview: [18, 24], jpeg: [0xff, 0xd8], local: true },
      { mime: "image/webp", width: 800, height: 600, decoded: [800, 600], preview: [24, 18], jpeg: [0xff, 0xd8], local: true },
    ]);
  });

  it("sends files as they are and refuses one byte over the limit", async () => {
    const r = await page.evaluate(async () => {
      const gif = new File([new Uint8Array([0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 2])], "a.gif", { type: "image/gif" });
      const m = await veltMedia.prepareFile(gif);
      const odd = await veltMedia.prepareFile(new File([new Uint8Array(3)], "x.bin"));
      const huge = await veltMedia.prepareFile(new File([new Uint8Array(52363265)], "big.bin")).catch((e: { kind: string }) => e.kind);
      const limit = await veltMedia.prepareFile(new File([new Uint8Array(52363264)], "ok.bin"));
      return { mime: m.mime, bytes: Array.from(m.bytes), odd: odd.mime, huge, limit: limit.bytes.length };
    });
    expect(r).toEqual({ mime: "image/gif", bytes: [0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 2], odd: "application/octet-stream", huge: "tooBig", limit: 52363264 });
  });

  it("records voice from the microphone with 48 levels, and drops recordings under 700 ms", async () => {
    const r = await page.evaluate(async () => {
      const wait = (ms: number) => new Promise((ok) => setTimeout(ok, ms));
      const long = await veltMedia.recordVoice(() => undefined);
      await wait(1500);
      const level = long.level();
      const kept = await long.stop();
      const short = await veltMedia.recordVoice(() => undefined);
      await wait(300);
      const dropped = await short.stop();
      const audio = new Audio(kept!.local);
      const playable = await new Promise((ok) => {
        audio.onloadedmetadata = () => ok(true);
        audio.onerror = () => ok(false);
      });
      return { mime: kept!.mime, size: kept!.bytes.length, duration: kept!.durationMs, levels: kept!.preview.length, max: Math.max(...kept!.preview), min: Math.min(...kept!.preview), level, dropped, playable };
    });
    expect(r.mime).toBe("audio/webm");
    expect(r.size).toBeGreaterThan(1000);
    expect(r.duration).toBeGreaterThanOrEqual(1400);
    expect(r.levels).toBe(48);
    expect(r.max).toBe(255); // the loudest bin is the peak
    expect(r.min).toBeGreaterThanOrEqual(20);
    expect(r.level).toBeGreaterThanOrEqual(0);
    expect(r.level).toBeLessThanOrEqual(1);
    expect(r.dropped).toBeNull();
    expect(r.playable).toBe(true);
  });

  it("re-encodes a 720p video to 480 px high in WebM with a preview", async () => {
    const r = await page.evaluate(async () => {
      // A two-second 1280×720 source recorded here from a moving canvas.
      const c = document.createElement("canvas");
      c.width = 1280;
      c.height = 720;
      const g = c.getContext("2d")!;
      const rec = new MediaRecorder(c.captureStream(30), { mimeType: "video/webm" });
      const parts: Blob[] = [];
      rec.ondataavailable = (e) => parts.push(e.data);
      let x = 0;
      const tick = setInterval(() => {
        g.fillStyle = "#124";
        g.fillRect(0, 0, 1280, 720);
        g.fillStyle = "#fc3";
        g.fillRect((x += 20) % 1280, 200, 200, 200);
      }, 33);
      const done = new Promise((ok) => (rec.onstop = ok));
      rec.start(500);
      await new Promise((ok) => setTimeout(ok, 2000));
      rec.stop();
      await done;
      clearInterval(tick);
      const source = new Blob(parts, { type: "video/webm" });
      // How long the source really is: on a busy machine the recorder catches fewer frames
      // than two seconds' worth. Its duration is known once a seek past the end has finished.
      const probe = document.createElement("video");
      probe.src = URL.createObjectURL(source);
      await new Promise((ok) => (probe.onloadedmetadata = ok));
      probe.currentTime = 1e9;
      await new Promise((ok) => (probe.onseeked = ok));
      const sourceMs = probe.duration * 1000;
      const seen: number[] = [];
      const m = await veltMedia.prepareVideo(source, (f) => seen.push(f));
      const v = document.createElement("video");
      v.src = m.local;
      const size = await new Promise<number[]>((ok, fail) => {
        v.onloadeddata = () => ok([v.videoWidth, v.videoHeight]);
        v.onerror = () => fail(new Error("not playable"));
      });
      return { mime: m.mime, width: m.width, height: m.height, size, preview: m.preview.length > 0, last: seen.at(-1), moving: seen.length > 2, duration: m.durationMs, sourceMs };
    });
    expect(r).toMatchObject({ mime: "video/webm", width: 854, height: 480, size: [854, 480], preview: true, last: 1, moving: true });
    expect(r.sourceMs).toBeGreaterThan(200);
    expect(Math.abs(r.duration - r.sourceMs)).toBeLessThanOrEqual(1);
  }, 60000);
});
