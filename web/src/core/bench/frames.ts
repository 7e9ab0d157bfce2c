// Writing reply frames by hand for the benchmarks: varints, texts, the frame envelope.

export function varint(n: number): number[] {
  const out: number[] = [];
  while (n >= 0x80) {
    out.push((n % 0x80) | 0x80);
    n = Math.floor(n / 0x80);
  }
  out.push(n);
  return out;
}

export function text(s: string): number[] {
  const b = new TextEncoder().encode(s);
  return [...varint(b.length), ...b];
}

/** A frame around a body: its length in three bytes, then a zero byte. */
export function frameOf(body: number[]): Uint8Array {
  return new Uint8Array([body.length & 255, (body.length >> 8) & 255, body.length >> 16, 0, ...body]);
}
