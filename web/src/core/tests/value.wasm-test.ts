import { describe, expect, it } from "vitest";
import { decodeValue, encodeValue } from "../value";

describe("value encoding", () => {
  it("round-trips every kind", () => {
    const v = {
      n: null, t: true, f: false, x: -1.5, s: "héllo \u{1F600}", b: new Uint8Array([0, 255, 7]),
      l: [1, "two", [new Float64Array([0.5, Infinity])]], r: { nested: { deeper: [] } },
    };
    expect(decodeValue(encodeValue(v))).toEqual(v);
  });

  it("keeps large byte arrays in order between the small parts around them", () => {
    const big = (n: number, seed: number) => Uint8Array.from({ length: n }, (_, i) => (i * seed) & 255);
    const v = ["head", big(1 << 16, 3), { mid: 7, data: big(100_000, 5) }, big(10, 9), big(70_000, 11), "tail"];
    const back = decodeValue(encodeValue(v)) as typeof v;
    const same = (a: unknown, b: unknown) => Buffer.from(a as Uint8Array).equals(Buffer.from(b as Uint8Array));
    expect([back[0], (back[2] as { mid: number }).mid, back[5]]).toEqual(["head", 7, "tail"]);
    expect([
      same(back[1], v[1]),
      same((back[2] as { data: Uint8Array }).data, (v[2] as { data: Uint8Array }).data),
      same(back[3], v[3]),
      same(back[4], v[4]),
    ]).toEqual([true, true, true, true]);
  });

  it("matches the layout the core reads", () => {
    // record{ a: true, b: bytes[1,2] }
    expect(Array.from(encodeValue({ a: true, b: new Uint8Array([1, 2]), gone: undefined }))).toEqual([
      7, 2, 0, 0, 0, 1, 0, 0, 0, 97, 2, 1, 0, 0, 0, 98, 5, 2, 0, 0, 0, 1, 2,
    ]);
  });

  it.each<[string, number[], string]>([
    ["a truncated value", [4, 5, 0, 0, 0, 97], "truncated value from the core"],
    ["an unknown tag", [42], "unknown value tag 42 from the core"],
    ["trailing bytes", [0, 0], "trailing bytes after a value from the core"],
    ["a list count beyond the input", [6, 255, 255, 255, 255], "truncated value from the core"],
  ])("refuses %s", (_name, bytes, message) => {
    expect(() => decodeValue(new Uint8Array(bytes))).toThrowError(message);
  });

  it("refuses values the core cannot take", () => {
    expect(() => encodeValue(10n)).toThrowError("cannot pass a bigint to the core");
    expect(() => encodeValue(new Uint16Array(2))).toThrowError("use a Uint8Array");
    let deep: unknown = [];
    for (let i = 0; i < 70; i++) deep = [deep];
    expect(() => encodeValue(deep)).toThrowError("nested too deeply");
  });
});
