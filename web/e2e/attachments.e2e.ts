// Media in a conversation between two people in Chromium, through the real server: alice sends
// a photo, a video, a voice message recorded from the fake microphone and a 5 MiB file; bob
// sees the photo at its prepared size, plays the video and the voice message, and saves the
// file byte for byte; alice sees and saves her own without fetching any of it back. Alice's progress is seen moving while the file goes up. Then bob turns
// push on against a push service on this machine, his page goes away, and alice's next
// message reaches the push service as an empty wake-up.
import { beforeAll, describe, expect, it } from "vitest";
import { createHash, randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { createServer, type IncomingHttpHeaders } from "node:http";
import type { AddressInfo } from "node:net";
import type { Browser, Page } from "playwright-core";
import { FAKE_MEDIA_SWITCHES, useServerAndBrowser, type RunningServer } from "./harness";
import { KIND, openChatRow, openPerson, say, signUp, startChatWith, waitForMessage, type Person } from "./people";

let server: RunningServer;
let browser: Browser;
let a: Person;
let b: Person;

useServerAndBrowser((stage) => ({ server, browser } = stage), { args: ["--push-allow-http-loopback"], browserArgs: FAKE_MEDIA_SWITCHES });

beforeAll(async () => {
  a = await openPerson(browser, server.origin);
  b = await openPerson(browser, server.origin);
  await signUp(a.page, server.origin, "alice@example.org", "alice");
  await signUp(b.page, server.origin, "bob@example.org", "bob");
  await startChatWith(a.page, "bob");
  await say(a.page, "media follow");
  await openChatRow(b.page, "alice");
  await waitForMessage(b.page, "media follow");
  await b.page.getByRole("button", { name: "Accept" }).click();
}, 120000);

/** A picture or a short WebM made by the page's own canvas, as file bytes. */
async function madeInPage(page: Page, what: "png" | "webm"): Promise<Buffer> {
  const base64 = await page.evaluate(async (kind) => {
    const c = document.createElement("canvas");
    c.width = kind === "png" ? 2000 : 320;
    c.height = kind === "png" ? 1000 : 240;
    const g = c.getContext("2d")!;
    const paint = (x: number) => {
      g.fillStyle = "#124";
      g.fillRect(0, 0, c.width, c.height);
      g.fillStyle = "#fc3";
      g.fillRect(x % c.width, c.height / 4, c.width / 5, c.height / 2);
    };
    paint(0);
    let blob: Blob;
    if (kind === "png") {
      blob = await new Promise<Blob>((ok) => c.toBlob((x) => ok(x!), "image/png"));
    } else {
      const rec = new MediaRecorder(c.captureStream(30), { mimeType: "video/webm" });
      const parts: Blob[] = [];
      rec.ondataavailable = (e) => parts.push(e.data);
      const stopped = new Promise((ok) => (rec.onstop = ok));
      let x = 0;
      const timer = setInterval(() => paint((x += 12)), 33);
      rec.start(250);
      await new Promise((ok) => setTimeout(ok, 1200));
      rec.stop();
      await stopped;
      clearInterval(timer);
      blob = new Blob(parts, { type: "video/webm" });
    }
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }, what);
  return Buffer.from(base64, "base64");
}

async function attach(page: Page, name: string, mimeType: string, buffer: Buffer): Promise<void> {
  await page.locator(".composer input[type=file]").setInputFiles({ name, mimeType, buffer });
}

/** The newest bubble on the page that holds this attachment selector. */
const newest = (page: Page, selector: string) => page.locator(`ol.messages li.message:not(.upload) ${selector}`).last();

describe("media in a conversation", () => {
  it("sends a photo, a video, a voice message and a 5 MiB file that arrive whole and play", async () => {
    // Photo: 2000 × 1000 is prepared to 1600 × 800 and loads by itself on the other side; alice
    // sees it in her own bubble too.
    await attach(a.page, "wide.png", "image/png", await madeInPage(a.page, "png"));
    for (const page of [b.page, a.page]) {
      const photo = newest(page, "img[alt=Photo]");
      await photo.waitFor({ timeout: 30000 });
      await expect.poll(() => photo.evaluate((img: HTMLImageElement) => [img.complete, img.naturalWidth, img.naturalHeight]), { timeout: 20000 }).toEqual([true, 1600, 800]);
    }

    // Video: sent as it is, loaded on tap, then playable in its own player.
    await attach(a.page, "clip.webm", "video/webm", await madeInPage(a.page, "webm"));
    const cover = newest(b.page, "button.media-cover");
    await cover.waitFor({ timeout: 30000 });
    expect(await cover.getAttribute("aria-label")).toMatch(/^Video, ▶ \d+:\d\d · \d+ KB$/);
    await cover.click();
    const video = newest(b.page, "video");
    await video.waitFor();
    const played = await video.evaluate(async (v: HTMLVideoElement) => {
      if (v.readyState < 2) await new Promise((ok, fail) => ((v.onloadeddata = ok), (v.onerror = fail)));
      v.muted = true;
      await v.play();
      return [v.videoWidth, v.videoHeight];
    });
    expect(played).toEqual([320, 240]);

    // Voice: recorded from the fake microphone for at least 1.5 s (the time shows rounded,
    // so "0:01" would already show at 0.5 s, a recording short enough to be dropped).
    await a.page.getByRole("button", { name: "Record a voice message" }).click();
    await a.page.locator(".record-time", { hasText: "0:02" }).waitFor();
    await a.page.locator(".composer").getByRole("button", { name: "Send" }).click();
    const voice = newest(b.page, ".voice");
    await voice.waitFor({ timeout: 30000 });
    const bars = await voice.locator(".waveform .bar").evaluateAll((els) => els.map((e) => (e as HTMLElement).style.height));
    expect(bars).toHaveLength(48);
    expect(bars).toContain("100%"); // real levels: the loudest part reaches the top
    await voice.getByRole("button", { name: "Voice message: Play" }).click();
    await voice.getByRole("button", { name: "Voice message: Pause" }).waitFor({ timeout: 20000 });
    await voice.getByRole("button", { name: "Playback speed ×1" }).click();
    await voice.getByRole("button", { name: "Playback speed ×1.5" }).waitFor();

    // A 5 MiB file: alice's status line counts up while the chunks go out.
    await a.page.evaluate(() => {
      const seen: string[] = ((window as unknown as { __seen: string[] }).__seen = []);
      new MutationObserver(() => {
        const line = document.querySelector(".composer-status")?.textContent;
        if (line && line !== seen.at(-1)) seen.push(line);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const bytes = randomBytes(5 * 1024 * 1024);
    await attach(a.page, "data.bin", "application/octet-stream", bytes);
    const chip = newest(b.page, "button.file-chip");
    await chip.waitFor({ timeout: 60000 });
    expect(await chip.getAttribute("aria-label")).toBe("data.bin, 5.0 MB");
    const seen = await a.page.evaluate(() => (window as unknown as { __seen: string[] }).__seen);
    const percents = seen.map((t) => /^Sending (\d+)%$/.exec(t)?.[1]).filter((p): p is string => !!p).map(Number);
    expect(new Set(percents.filter((p) => p > 0 && p < 100)).size).toBeGreaterThan(1);
    expect(percents).toEqual([...percents].sort((x, y) => x - y));

    // Bob fetches the file; alice saves her own copy from the plaintext her page still holds.
    const digest = (b: Buffer) => createHash("sha256").update(b).digest("hex");
    for (const [page, own] of [[b.page, chip], [a.page, newest(a.page, "button.file-chip")]] as const) {
      const [download] = await Promise.all([page.waitForEvent("download"), own.click()]);
      expect(download.suggestedFilename()).toBe("data.bin");
      expect(digest(readFileSync(await download.path()))).toBe(digest(bytes));
    }
    // Nothing alice sent came back to her: her page asked the server for no blob at all.
    expect(a.frames.filter((f) => f.sent && f.kind === KIND.blobGet).length).toBe(0);
    expect(b.frames.filter((f) => f.sent && f.kind === KIND.blobGet).length).toBeGreaterThan(0);
  }, 180000);
});

describe("push", () => {
  it("turned on against a local push service, wakes a device whose page is gone without a word of the message", async () => {
    const seen: { url: string; headers: IncomingHttpHeaders; body: Buffer }[] = [];
    const service = createServer((req, res) => {
      const parts: Buffer[] = [];
      req.on("data", (d: Buffer) => parts.push(d));
      req.on("end", () => {
        seen.push({ url: req.url ?? "", headers: req.headers, body: Buffer.concat(parts) });
        res.writeHead(201).end();
      });
    });
    await new Promise<void>((ok) => service.listen(0, "127.0.0.1", ok));
    try {
      const endpoint = `http://127.0.0.1:${(service.address() as AddressInfo).port}/wake/bob-device`;
      // This Chromium reaches no push service: its subscription is the local one's address,
      // and the key the page subscribes with is kept to compare with what the server signs.
      await b.context.grantPermissions(["notifications"], { origin: server.origin });
      await b.page.evaluate((url) => {
        const w = window as unknown as { __key: number[] };
        PushManager.prototype.getSubscription = async () => null;
        PushManager.prototype.subscribe = async function (options?: PushSubscriptionOptionsInit) {
          w.__key = Array.from(new Uint8Array(options!.applicationServerKey as ArrayBuffer));
          return { endpoint: url, unsubscribe: async () => true } as unknown as PushSubscription;
        };
      }, endpoint);
      await b.page.getByRole("button", { name: "Settings", exact: true }).first().click();
      const dialog = b.page.getByRole("dialog", { name: "Settings" });
      await dialog.getByRole("button", { name: "Turn on" }).click();
      await dialog.getByRole("button", { name: "Turn off" }).waitFor({ timeout: 20000 });
      const key = Buffer.from(await b.page.evaluate(() => (window as unknown as { __key: number[] }).__key));
      expect(key).toHaveLength(65);

      // Bob's page goes away; alice's next message reaches his device only as a wake-up.
      await b.page.close();
      // The words checked below must not be ones a port, a timestamp or base64 could hold by chance.
      const secret = "the secret is mauve-4217 pelicans";
      await say(a.page, secret);
      await expect.poll(() => seen.length, { timeout: 20000 }).toBeGreaterThan(0);
      const push = seen[0]!;
      expect(push.url).toBe("/wake/bob-device");
      expect(push.body.length).toBe(0);
      const jwt = /t=([A-Za-z0-9_.-]+)/.exec(String(push.headers.authorization))?.[1] ?? "";
      const claims = Buffer.from(jwt.split(".")[1] ?? "", "base64url").toString();
      expect(JSON.parse(claims).aud).toBe(new URL(endpoint).origin);
      const everything = JSON.stringify(push.headers) + claims + push.body.toString("latin1");
      for (const word of ["secret", "mauve-4217", "pelicans", "alice"]) expect(everything).not.toContain(word);
      // Signed by the key the page subscribed with (VAPID: "vapid t=<JWT>, k=<public key>").
      const k = /k=([A-Za-z0-9_-]+)/.exec(String(push.headers.authorization))?.[1];
      expect(Buffer.from(k ?? "", "base64url")).toEqual(key);
      expect(push.headers.ttl).toBeDefined();
    } finally {
      service.close();
    }
  }, 120000);
});
