// The preparation steps in Chromium itself: the media module is bundled and loaded into a blank
// page of a loopback origin, where the canvas, the recorders and the fake microphone are real.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { resolve } from "node:path";
import { build } from "vite";
import type { Browser, Page } from "playwright-core";
import { FAKE_MEDIA_SWITCHES, launchBrowser } from "./harness";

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
  browser = await launchBrowser(FAKE_MEDIA_SWITCHES);
  const context = await browser.newContext();
  page = await context.newPage();
  await page.route("http://127.0.0.1:9/**", (r) => r.fulfill({ contentType: "text/html", body: "<!doctype html><title>media</title>" }));
  await page.goto("http://127.0.0.1:9/media");
  await page.addScriptTag({ content: code });
  // A VP8 clip of `frames` frames at 30 per second, encoded frame by frame with set timestamps and
  // written as WebM here, so its length does not depend on how busy the machine is (a real-time
  // recording of a canvas comes out short under load).
  await page.evaluate(() => {
    (window as unknown as { clip: typeof clip }).clip = async (frames, width, height) => {
      const c = new OffscreenCanvas(width, height);
      const g = c.getContext("2d")!;
      const blocks: { at: number; key: boolean; data: Uint8Array }[] = [];
      const encoder = new VideoEncoder({
        output: (chunk) => {
          const data = new Uint8Array(chunk.byteLength);
          chunk.copyTo(data);
          blocks.push({ at: Math.round(chunk.timestamp / 1000), key: chunk.type === "key", data });
        },
        error: (e) => console.error(e),
      });
      encoder.configure({ codec: "vp8", width, height, bitrate: 1_000_000, framerate: 30 });
      for (let i = 0; i < frames; i++) {
        g.fillStyle = "#124";
        g.fillRect(0, 0, width, height);
        g.fillStyle = "#fc3";
        g.fillRect((i * 20) % width, 200, 200, 200);
        const frame = new VideoFrame(c, { timestamp: Math.round((i * 1_000_000) / 30) });
        encoder.encode(frame, { keyFrame: i % 30 === 0 });
        frame.close();
      }
      await encoder.flush();
      encoder.close();
      // EBML: an id's bytes, then the size as an 8-byte length, then the body.
      const cat = (parts: Uint8Array[]) => {
        const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
        parts.reduce((at, p) => (out.set(p, at), at + p.length), 0);
        return out;
      };
      const el = (id: number[], ...body: Uint8Array[]) => {
        const inner = cat(body);
        const size = new Uint8Array(8);
        new DataView(size.buffer).setBigUint64(0, BigInt(inner.length) | (1n << 56n));
        return cat([new Uint8Array(id), size, inner]);
      };
      const uint = (n: number) => new Uint8Array([n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255]);
      const text = (t: string) => new TextEncoder().encode(t);
      const float = (x: number) => {
        const b = new Uint8Array(8);
        new DataView(b.buffer).setFloat64(0, x);
        return b;
      };
      const block = (b: (typeof blocks)[number]) =>
        el([0xa3], new Uint8Array([0x81, b.at >> 8, b.at & 255, b.key ? 0x80 : 0]), b.data);
      const file = cat([
        el([0x1a, 0x45, 0xdf, 0xa3], el([0x42, 0x86], uint(1)), el([0x42, 0xf7], uint(1)), el([0x42, 0xf2], uint(4)),
          el([0x42, 0xf3], uint(8)), el([0x42, 0x82], text("webm")), el([0x42, 0x87], uint(2)), el([0x42, 0x85], uint(2))),
        el([0x18, 0x53, 0x80, 0x67],
          el([0x15, 0x49, 0xa9, 0x66], el([0x2a, 0xd7, 0xb1], uint(1_000_000)), el([0x44, 0x89], float((frames * 1000) / 30)),
            el([0x4d, 0x80], text("e2e")), el([0x57, 0x41], text("e2e"))),
          el([0x16, 0x54, 0xae, 0x6b], el([0xae], el([0xd7], uint(1)), el([0x73, 0xc5], uint(1)), el([0x83], uint(1)),
            el([0x86], text("V_VP8")), el([0xe0], el([0xb0], uint(width)), el([0xba], uint(height))))),
          el([0x1f, 0x43, 0xb6, 0x75], el([0xe7], uint(0)), ...blocks.map(block))),
      ]);
      return new Blob([file], { type: "video/webm" });
    };
  });
}, 120000);

afterAll(async () => {
  await browser?.close();
});

declare const veltMedia: typeof import("../src/media/prepare");
declare const clip: (frames: number, width: number, height: number) => Promise<Blob>;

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

  it("re-encodes a 720p video to 480 px high in WebM with a preview, covering the whole source", async () => {
    const r = await page.evaluate(async () => {
      const source = await clip(60, 1280, 720);
      const seen: number[] = [];
      const m = await veltMedia.prepareVideo(source, (f) => seen.push(f));
      // Read the re-encode back: its size, and its length found by seeking to the end.
      const v = document.createElement("video");
      v.muted = true;
      v.src = m.local;
      const size = await new Promise<number[]>((ok, fail) => {
        v.onloadeddata = () => ok([v.videoWidth, v.videoHeight]);
        v.onerror = () => fail(new Error("not playable"));
      });
      v.currentTime = 1e9;
      await new Promise((ok) => (v.onseeked = ok));
      return {
        mime: m.mime, width: m.width, height: m.height, size, preview: m.preview.length > 0, last: seen.at(-1),
        moving: seen.length > 2, duration: m.durationMs, played: v.duration,
      };
    });
    expect(r).toMatchObject({ mime: "video/webm", width: 854, height: 480, size: [854, 480], preview: true, last: 1, moving: true });
    // The whole two seconds are there, give or take the recorder's stop.
    expect(r.duration).toBeGreaterThanOrEqual(1700);
    expect(r.duration).toBeLessThanOrEqual(2000);
    expect(r.played).toBeGreaterThanOrEqual(1.7);
  }, 60000);

  it("refuses a re-encode that came out short rather than sending part of the video", async () => {
    const kind = await page.evaluate(async () => {
      // The re-encode's recorder takes only its first 300 ms, as when a busy machine starves the capture.
      const start = MediaRecorder.prototype.start;
      MediaRecorder.prototype.start = function (this: MediaRecorder, slice?: number) {
        start.call(this, slice);
        setTimeout(() => this.state === "recording" && this.pause(), 300);
      };
      try {
        await veltMedia.prepareVideo(await clip(30, 640, 360));
        return "sent";
      } catch (e) {
        return (e as { kind?: string }).kind ?? String(e);
      } finally {
        MediaRecorder.prototype.start = start;
      }
    });
    expect(kind).toBe("unsupported");
  }, 60000);
});
