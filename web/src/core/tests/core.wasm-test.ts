import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it, vi } from "vitest";
import { loadCore, type Core, type RankInput } from "../index";
import { NO_SIMD_MESSAGE, hasWasmSimd } from "../loader";

const wasmUrl = new URL("../velt_wasm_bg.wasm", import.meta.url);
const wasmBytes = readFileSync(wasmUrl);
const load = () => loadCore(new Uint8Array(wasmBytes));

const base: RankInput = {
  ageMinutes: 0, likes: 0, replies: 0, reposts: 0, affinity: 0, following: false, own: false, hasMedia: false,
};

describe("rankScores through the module", () => {
  it.each<[string, Partial<RankInput>, number]>([
    ["a bare post scores exactly 1", {}, 1],
    ["media multiplies by 1.15", { hasMedia: true }, 1.15],
    ["six hours divide by 2^1.5", { ageMinutes: 360 }, 1 / Math.pow(2, 1.5)],
    ["eighteen hours divide by 8", { ageMinutes: 1080 }, 1 / 8],
    ["affinity above 1 counts as 1", { affinity: 2.5 }, 4],
    ["affinity below 0 counts as 0", { affinity: -1 }, 1],
    ["a negative age counts as 0", { ageMinutes: -30 }, 1],
    ["one like adds ln 2", { likes: 1 }, 1 + Math.log(2)],
    ["one repost adds ln 4", { reposts: 1 }, 1 + Math.log(4)],
    ["following and own add 2 and 1", { following: true, own: true, replies: 1 }, (1 + Math.log(3)) * 4],
  ])("%s", async (_name, change, expected) => {
    const core = await load();
    const scores = core.rankScores([{ ...base, ...change }]);
    expect(scores).toBeInstanceOf(Float64Array);
    expect(scores[0]).toBeCloseTo(expected, 12);
  });

  it("keeps input order and handles the empty list", async () => {
    const core = await load();
    const scores = core.rankScores([{ ...base, likes: 9 }, base, { ...base, ageMinutes: 360 }]);
    expect(Array.from(scores).map((s) => s.toFixed(6))).toEqual(
      [1 + Math.log(10), 1, 1 / Math.pow(2, 1.5)].map((s) => s.toFixed(6)),
    );
    expect(core.rankScores([])).toEqual(new Float64Array(0));
  });

  it.each<[string, unknown[], string]>([
    ["a fractional counter", [base, { ...base, likes: 1.5 }],
      "invalid RankInput at index 1: invalid value for `likes`: expected an unsigned 32-bit integer, got 1.5"],
    ["a negative counter", [{ ...base, reposts: -1 }],
      "invalid RankInput at index 0: invalid value for `reposts`: expected an unsigned 32-bit integer, got -1"],
    ["a missing field", [{ ...base, hasMedia: undefined }], "invalid RankInput at index 0: missing field `hasMedia`"],
    ["a wrong type", [{ ...base, following: 1 }],
      "invalid RankInput at index 0: invalid type for `following`: expected a boolean, got a number"],
    ["an element that is not an object", [base, base, 7], "invalid RankInput at index 2: expected an object, got a number"],
  ])("throws for %s", async (_name, inputs, message) => {
    const core = await load();
    expect(() => core.rankScores(inputs as RankInput[])).toThrowError(new Error(message));
    // The instance stays usable after an error.
    expect(core.rankScores([base])[0]).toBe(1);
  });

  it("refuses an argument that is not a list", async () => {
    const core = await load();
    expect(() => core.rankScores("x" as unknown as RankInput[])).toThrowError("inputs must be an array, not a string");
  });
});

describe("circleTitle", () => {
  it("is the control character U+0001 and 'circle'", async () => {
    const core = await load();
    const title = core.circleTitle();
    expect(title).toBe("\u0001circle");
    expect(new TextEncoder().encode(title).length).toBe(7);
  });
});

describe("loading", () => {
  afterEach(() => vi.restoreAllMocks());

  it("refuses a module whose imports it cannot supply, naming them", async () => {
    // A module importing env.nope: () -> ().
    const bytes = new Uint8Array([
      0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
      0x01, 0x04, 0x01, 0x60, 0x00, 0x00,
      0x02, 0x0c, 0x01, 0x03, 0x65, 0x6e, 0x76, 0x04, 0x6e, 0x6f, 0x70, 0x65, 0x00, 0x00,
    ]);
    await expect(loadCore(bytes)).rejects.toThrowError(
      "the core module needs imports this loader cannot supply: env.nope",
    );
  });

  it("compiles streaming when served as application/wasm, and from bytes with a warning otherwise", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const served = (type: string) => new Response(new Uint8Array(wasmBytes), { headers: { "content-type": type } });
    const a: Core = await loadCore(served("application/wasm"));
    expect(warn).not.toHaveBeenCalled();
    const b: Core = await loadCore(served("application/octet-stream"));
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0]![0])).toContain("does not serve Wasm with `application/wasm` MIME type");
    expect(a.circleTitle()).toBe(b.circleTitle());
  });

  it("checks for WebAssembly SIMD first, and refuses a runtime without it with a clear message", async () => {
    expect(hasWasmSimd()).toBe(true); // Node 20, as every runtime the app targets
    const validate = vi.spyOn(WebAssembly, "validate").mockReturnValue(false);
    await expect(loadCore(new Uint8Array(wasmBytes))).rejects.toThrowError(NO_SIMD_MESSAGE);
    expect(validate).toHaveBeenCalledTimes(1);
  });

  it("reports a failed fetch", async () => {
    await expect(loadCore(new Response("gone", { status: 404 }))).rejects.toThrowError(
      "could not fetch the core module: HTTP 404",
    );
  });
});
