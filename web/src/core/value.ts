// The value encoding shared with the core (core/velt-wasm/boundary/value.h): one tag byte and
// its body, lengths and counts as u32 little-endian.
//   0 null · 1 false · 2 true · 3 number (f64) · 4 text (UTF-8) · 5 bytes (raw)
//   6 list · 7 record (count, then key text and value per field) · 8 float array · 9 client handle
//   10 absent: undefined (a field or result the core leaves out); undefined is sent as null

export const Tag = {
  Null: 0,
  False: 1,
  True: 2,
  Number: 3,
  Text: 4,
  Bytes: 5,
  List: 6,
  Record: 7,
  FloatArray: 8,
  Handle: 9,
  Absent: 10,
} as const;

const MAX_DEPTH = 64;
const utf8 = new TextEncoder();
const fromUtf8 = new TextDecoder();

/** How values that stand for core objects (VeltClient) cross: by their handle. */
export interface HandleCodec {
  handleOf(value: object): number | undefined;
  fromHandle(handle: number): unknown;
}

// Byte arrays at least this long are not copied into the writer: they are handed on as parts
// of their own and copied once, straight into the module's memory.
const OWN_PART = 1 << 16;

class Writer {
  private buf = new Uint8Array(256);
  private view = new DataView(this.buf.buffer);
  private readonly parts: Uint8Array[] = [];
  private partsLength = 0;
  length = 0;

  private room(n: number): void {
    if (this.length + n <= this.buf.length) return;
    let size = this.buf.length * 2;
    while (size < this.length + n) size *= 2;
    const next = new Uint8Array(size);
    next.set(this.buf.subarray(0, this.length));
    this.buf = next;
    this.view = new DataView(next.buffer);
  }
  u8(n: number): void {
    this.room(1);
    this.buf[this.length++] = n;
  }
  u32(n: number): void {
    this.room(4);
    this.view.setUint32(this.length, n, true);
    this.length += 4;
  }
  f64(n: number): void {
    this.room(8);
    this.view.setFloat64(this.length, n, true);
    this.length += 8;
  }
  raw(b: Uint8Array): void {
    if (b.length >= OWN_PART) {
      this.cut();
      this.parts.push(b);
      this.partsLength += b.length;
      return;
    }
    this.room(b.length);
    this.buf.set(b, this.length);
    this.length += b.length;
  }
  text(s: string): void {
    const b = utf8.encode(s);
    this.u32(b.length);
    this.raw(b);
  }
  /** Ends the current small part; what follows goes into a fresh buffer. */
  private cut(): void {
    if (this.length === 0) return;
    this.parts.push(this.buf.subarray(0, this.length));
    this.partsLength += this.length;
    this.buf = new Uint8Array(256);
    this.view = new DataView(this.buf.buffer);
    this.length = 0;
  }
  result(): EncodedParts {
    this.cut();
    return { parts: this.parts, length: this.partsLength };
  }
}

/** An encoding as consecutive parts, to be copied one after another. */
export interface EncodedParts {
  parts: Uint8Array[];
  length: number;
}

function typeName(v: unknown): string {
  if (v === null) return "null";
  if (Array.isArray(v)) return "an array";
  return typeof v === "object" ? (v.constructor?.name ?? "an object") : `a ${typeof v}`;
}

function write(w: Writer, v: unknown, codec: HandleCodec | undefined, depth: number): void {
  if (depth > MAX_DEPTH) throw new TypeError("value nested too deeply for the core");
  if (v === null || v === undefined) return w.u8(Tag.Null);
  switch (typeof v) {
    case "boolean":
      return w.u8(v ? Tag.True : Tag.False);
    case "number":
      w.u8(Tag.Number);
      return w.f64(v);
    case "string":
      w.u8(Tag.Text);
      return w.text(v);
    case "object":
      break;
    default:
      throw new TypeError(`cannot pass ${typeName(v)} to the core`);
  }
  if (v instanceof Uint8Array) {
    w.u8(Tag.Bytes);
    w.u32(v.length);
    return w.raw(v);
  }
  if (v instanceof Float64Array) {
    w.u8(Tag.FloatArray);
    w.u32(v.length);
    for (const x of v) w.f64(x);
    return;
  }
  if (Array.isArray(v)) {
    w.u8(Tag.List);
    w.u32(v.length);
    for (const item of v) write(w, item, codec, depth + 1);
    return;
  }
  const handle = codec?.handleOf(v);
  if (handle !== undefined) {
    w.u8(Tag.Handle);
    return w.u32(handle);
  }
  if (ArrayBuffer.isView(v) || v instanceof ArrayBuffer) {
    throw new TypeError(`cannot pass ${typeName(v)} to the core; use a Uint8Array`);
  }
  // A plain object: its own enumerable fields, leaving out those set to undefined as JSON does.
  const entries = Object.entries(v as Record<string, unknown>).filter(([, x]) => x !== undefined);
  w.u8(Tag.Record);
  w.u32(entries.length);
  for (const [key, x] of entries) {
    w.text(key);
    write(w, x, codec, depth + 1);
  }
}

/** The encoding in parts: large byte arrays are referenced, not copied. */
export function encodeValueParts(v: unknown, codec?: HandleCodec): EncodedParts {
  const w = new Writer();
  write(w, v, codec, 0);
  return w.result();
}

export function encodeValue(v: unknown, codec?: HandleCodec): Uint8Array {
  const { parts, length } = encodeValueParts(v, codec);
  if (parts.length === 1) return parts[0]!;
  const out = new Uint8Array(length);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

class Reader {
  private pos = 0;
  private readonly view: DataView;
  constructor(private readonly buf: Uint8Array) {
    this.view = new DataView(buf.buffer, buf.byteOffset, buf.byteLength);
  }
  private need(n: number): void {
    if (this.buf.length - this.pos < n) throw new Error("truncated value from the core");
  }
  u8(): number {
    this.need(1);
    return this.buf[this.pos++]!;
  }
  u32(): number {
    this.need(4);
    const n = this.view.getUint32(this.pos, true);
    this.pos += 4;
    return n;
  }
  f64(): number {
    this.need(8);
    const n = this.view.getFloat64(this.pos, true);
    this.pos += 8;
    return n;
  }
  take(n: number): Uint8Array {
    this.need(n);
    const out = this.buf.slice(this.pos, this.pos + n);
    this.pos += n;
    return out;
  }
  text(): string {
    const n = this.u32();
    this.need(n);
    const s = fromUtf8.decode(this.buf.subarray(this.pos, this.pos + n));
    this.pos += n;
    return s;
  }
  get done(): boolean {
    return this.pos === this.buf.length;
  }

  value(codec: HandleCodec | undefined, depth: number): unknown {
    if (depth > MAX_DEPTH) throw new Error("value from the core nested too deeply");
    const tag = this.u8();
    switch (tag) {
      case Tag.Null:
        return null;
      case Tag.Absent:
        return undefined;
      case Tag.False:
        return false;
      case Tag.True:
        return true;
      case Tag.Number:
        return this.f64();
      case Tag.Text:
        return this.text();
      case Tag.Bytes:
        return this.take(this.u32());
      case Tag.List: {
        const n = this.u32();
        this.need(n); // every element takes at least its tag byte
        const out: unknown[] = [];
        for (let i = 0; i < n; i++) out.push(this.value(codec, depth + 1));
        return out;
      }
      case Tag.Record: {
        const n = this.u32();
        this.need(n);
        const out: Record<string, unknown> = {};
        for (let i = 0; i < n; i++) {
          const key = this.text();
          const v = this.value(codec, depth + 1);
          Object.defineProperty(out, key, { value: v, enumerable: true, writable: true, configurable: true });
        }
        return out;
      }
      case Tag.FloatArray: {
        const n = this.u32();
        this.need(n * 8);
        const out = new Float64Array(n);
        for (let i = 0; i < n; i++) out[i] = this.f64();
        return out;
      }
      case Tag.Handle: {
        const h = this.u32();
        if (!codec) throw new Error("the core returned an object where none was expected");
        return codec.fromHandle(h);
      }
      default:
        throw new Error(`unknown value tag ${tag} from the core`);
    }
  }
}

export function decodeValue(bytes: Uint8Array, codec?: HandleCodec): unknown {
  const r = new Reader(bytes);
  const v = r.value(codec, 0);
  if (!r.done) throw new Error("trailing bytes after a value from the core");
  return v;
}
