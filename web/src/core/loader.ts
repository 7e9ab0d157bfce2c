// Loading the core module: the imports it needs from its host, and instantiation.
//
// The module is built standalone, so it asks the host for very little: secure random bytes,
// the clock, a way to write a diagnostic line, exit, and a note when its memory grows.

export type CoreSource = string | URL | Response | ArrayBuffer | Uint8Array | WebAssembly.Module;

const WASM_MIME = "application/wasm";

// The core is built with WebAssembly SIMD (128-bit vectors), which every runtime the app
// targets has. This is the smallest module that needs it: one function returning a v128
// constant. A runtime that cannot validate it cannot compile the core either, and gets a
// message that says why instead of a compile error.
const SIMD_PROBE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b, // type: () -> v128
  0x03, 0x02, 0x01, 0x00, // one function of that type
  0x0a, 0x16, 0x01, 0x14, 0x00, 0xfd, 0x0c, ...new Array<number>(16).fill(0), 0x0b, // v128.const 0
]);
export const NO_SIMD_MESSAGE =
  "This browser cannot run Velt: it lacks WebAssembly SIMD. Update it to a current version.";

/** Whether this runtime runs WebAssembly SIMD, which the core needs. */
export function hasWasmSimd(): boolean {
  return WebAssembly.validate(SIMD_PROBE);
}

export interface CoreExports {
  memory: WebAssembly.Memory;
  velt_alloc(n: number): number;
  velt_free(p: number): void;
  _initialize?: () => void;
  [name: string]: unknown;
}

/** A live instance and the means to replace it after a trap. */
export interface Instance {
  exports: CoreExports;
}

const ERRNO_SUCCESS = 0;
const ERRNO_INVAL = 28;
const ERRNO_BADF = 8;

function makeImports(current: () => CoreExports | undefined): WebAssembly.Imports {
  const mem = () => {
    const e = current();
    if (!e) throw new Error("the core called out before it was ready");
    return e.memory;
  };
  const decoder = new TextDecoder();
  let pending = "";
  return {
    env: {
      // getentropy(buffer, length): 0 on success. Failure is reported, never papered over.
      getentropy(ptr: number, len: number): number {
        const bytes = new Uint8Array(mem().buffer, ptr >>> 0, len >>> 0);
        for (let off = 0; off < bytes.length; off += 65536) {
          crypto.getRandomValues(bytes.subarray(off, Math.min(bytes.length, off + 65536)));
        }
        return 0;
      },
      // Views are made afresh on every call, so growth needs nothing here.
      emscripten_notify_memory_growth(): void {},
    },
    wasi_snapshot_preview1: {
      proc_exit(code: number): never {
        throw new Error(`the core exited with status ${code}`);
      },
      clock_time_get(id: number, _precision: bigint, out: number): number {
        let ns: bigint;
        if (id === 0) ns = BigInt(Date.now()) * 1000000n;
        else if (id === 1) ns = BigInt(Math.round(performance.now() * 1e6));
        else return ERRNO_INVAL;
        new DataView(mem().buffer).setBigUint64(out >>> 0, ns, true);
        return ERRNO_SUCCESS;
      },
      // Only stdout and stderr exist; what the core writes there goes to the console.
      fd_write(fd: number, iovs: number, count: number, written: number): number {
        if (fd !== 1 && fd !== 2) return ERRNO_BADF;
        const view = new DataView(mem().buffer);
        let total = 0;
        for (let i = 0; i < count; i++) {
          const base = view.getUint32(iovs + i * 8, true);
          const len = view.getUint32(iovs + i * 8 + 4, true);
          pending += decoder.decode(new Uint8Array(mem().buffer, base, len), { stream: true });
          total += len;
        }
        let nl: number;
        while ((nl = pending.indexOf("\n")) >= 0) {
          console.warn(`velt core: ${pending.slice(0, nl)}`);
          pending = pending.slice(nl + 1);
        }
        view.setUint32(written, total, true);
        return ERRNO_SUCCESS;
      },
    },
  };
}

/** Refuses a module that needs anything the loader does not supply, naming what is missing. */
export function checkImports(module: WebAssembly.Module): void {
  const supplied = makeImports(() => undefined) as Record<string, Record<string, unknown>>;
  const missing = WebAssembly.Module.imports(module)
    .filter((i) => i.kind !== "function" || typeof supplied[i.module]?.[i.name] !== "function")
    .map((i) => `${i.module}.${i.name}`);
  if (missing.length) {
    throw new Error(`the core module needs imports this loader cannot supply: ${missing.join(", ")}`);
  }
}

async function compileFrom(response: Response): Promise<WebAssembly.Module> {
  if (!response.ok) throw new Error(`could not fetch the core module: HTTP ${response.status}`);
  const type = (response.headers.get("content-type") ?? "").split(";")[0]!.trim().toLowerCase();
  if (type === WASM_MIME && typeof WebAssembly.compileStreaming === "function") {
    return WebAssembly.compileStreaming(response);
  }
  console.warn(
    `The server does not serve Wasm with \`${WASM_MIME}\` MIME type; compiling the core from its bytes instead.`,
  );
  return WebAssembly.compile(await response.arrayBuffer());
}

export async function compileCore(source: CoreSource): Promise<WebAssembly.Module> {
  if (source instanceof WebAssembly.Module) return source;
  if (!hasWasmSimd()) throw new Error(NO_SIMD_MESSAGE);
  if (source instanceof ArrayBuffer) return WebAssembly.compile(source);
  if (source instanceof Uint8Array) return WebAssembly.compile(new Uint8Array(source));
  if (typeof Response !== "undefined" && source instanceof Response) return compileFrom(source);
  return compileFrom(await fetch(source as string | URL));
}

/** A fresh instance of a compiled module, initialised once. */
export function instantiate(module: WebAssembly.Module): Instance {
  checkImports(module);
  let exports: CoreExports | undefined;
  const instance = new WebAssembly.Instance(module, makeImports(() => exports));
  exports = instance.exports as unknown as CoreExports;
  for (const name of ["memory", "velt_alloc", "velt_free"]) {
    if (!(name in exports)) throw new Error(`the core module lacks its export ${name}`);
  }
  exports._initialize?.();
  return { exports };
}
