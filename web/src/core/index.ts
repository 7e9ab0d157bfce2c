// The core as the web application sees it: the `VeltClient` class and the free functions,
// with the exact names, argument shapes and record keys of the module's exports.
//
// Every export takes one encoded argument list and returns a result block:
//   u32 length · u8 status (0 ok, 1 error) · encoded value, or the error text.
// An error status becomes `Error(text)` with the core's text unchanged.
import { compileCore, instantiate, type CoreSource, type Instance } from "./loader";
import { decodeValue, encodeValueParts, type HandleCodec } from "./value";
import type { CoreFunctions, VeltClientMethods, VeltClientStatics } from "./types";

export type { CoreSource } from "./loader";
export * from "./types";

type RawExport = (...args: number[]) => number;

// Exports that are plumbing, not part of the interface.
const INTERNAL = new Set([
  "memory", "velt_alloc", "velt_free", "malloc", "free", "_initialize", "__indirect_function_table",
  "__errno_location", "setThrew", "stackSave", "stackRestore", "stackAlloc", "emscripten_stack_get_end",
  "emscripten_stack_get_base", "emscripten_stack_init", "emscripten_stack_get_free", "veltclient_free",
]);
const CLIENT_PREFIX = "veltclient_";
// Client exports that read as properties of the object rather than methods.
const CLIENT_PROPERTIES = new Set(["username", "deviceKey", "fingerprint", "isActive", "recoveryKey"]);

/** Raised by a call into a module instance that has trapped; the next call gets a fresh one. */
export class CoreFault extends Error {}

export interface Core extends CoreFunctions {
  VeltClient: VeltClientStatics;
  /** The names of every export, for diagnostics. */
  readonly exportNames: readonly string[];
}

class Runtime implements HandleCodec {
  private live: Instance;
  // Bumped on re-instantiation: handles of an older instance are dead.
  private generation = 0;
  private readonly registry: FinalizationRegistry<{ handle: number; generation: number }>;
  clientClass!: new (handle: number, generation: number) => ClientBase;

  constructor(private readonly module: WebAssembly.Module) {
    this.live = instantiate(module);
    this.registry = new FinalizationRegistry(({ handle, generation }) => this.release(handle, generation));
  }

  get exports() {
    return this.live.exports;
  }

  handleOf(value: object): number | undefined {
    if (!(value instanceof ClientBase)) return undefined;
    if (value.generation !== this.generation || value.freed) throw new Error("this object was freed");
    return value.handle;
  }

  fromHandle(handle: number): unknown {
    const client = new this.clientClass(handle, this.generation);
    this.registry.register(client, { handle, generation: this.generation }, client);
    return client;
  }

  release(handle: number, generation: number): void {
    const free = this.exports["veltclient_free"] as RawExport | undefined;
    if (generation === this.generation && free) free(handle);
  }

  forget(client: ClientBase): void {
    this.registry.unregister(client);
  }

  /** Calls an export with the arguments as one encoded list; `handle` for client methods. */
  call(name: string, handle: number | undefined, args: unknown[]): unknown {
    const e = this.exports;
    const fn = e[name] as RawExport | undefined;
    if (typeof fn !== "function") throw new Error(`the core has no function ${name}`);
    const input = encodeValueParts(args, this);
    const p = e.velt_alloc(input.length) >>> 0;
    let block: number;
    try {
      // Each part straight into module memory: a large byte array is copied once.
      const memory = new Uint8Array(e.memory.buffer, p, input.length);
      let at = 0;
      for (const part of input.parts) {
        memory.set(part, at);
        at += part.length;
      }
      block = (handle === undefined ? fn(p, input.length) : fn(handle, p, input.length)) >>> 0;
    } catch (err) {
      if (err instanceof WebAssembly.RuntimeError) {
        // A trapped instance must not be used again: its memory may be half-written.
        this.live = instantiate(this.module);
        this.generation++;
        throw new CoreFault(`core fault in ${name}: ${err.message}`);
      }
      throw err;
    }
    e.velt_free(p);
    if (block === 0) throw new Error("the core ran out of memory");
    // The memory may have grown during the call: views are taken afresh.
    const view = new DataView(e.memory.buffer);
    const length = view.getUint32(block, true);
    const status = view.getUint8(block + 4);
    // Decoded in place: byte arrays are copied out of module memory as they are read, and
    // nothing calls into the module before the block is freed.
    const payload = new Uint8Array(e.memory.buffer, block + 5, length - 1);
    try {
      if (status !== 0) throw new Error(new TextDecoder().decode(payload));
      return decodeValue(payload, this);
    } finally {
      e.velt_free(block);
    }
  }
}

abstract class ClientBase {
  freed = false;
  constructor(
    readonly handle: number,
    readonly generation: number,
  ) {}
}

function buildCore(runtime: Runtime): Core {
  const names = Object.keys(runtime.exports).filter((n) => !INTERNAL.has(n));
  const arity = (n: string) => (runtime.exports[n] as RawExport).length;

  class VeltClient extends ClientBase {
    /** Releases the core's object now rather than when this wrapper is collected. */
    free(): void {
      if (this.freed) return;
      this.freed = true;
      runtime.forget(this);
      runtime.release(this.handle, this.generation);
    }
  }
  const proto = VeltClient.prototype as unknown as Record<string, unknown>;
  const statics = VeltClient as unknown as Record<string, unknown>;
  const functions: Record<string, unknown> = {};
  for (const name of names) {
    if (typeof runtime.exports[name] !== "function") continue;
    if (name.startsWith(CLIENT_PREFIX)) {
      const method = name.slice(CLIENT_PREFIX.length);
      // A method takes (handle, args, length); a constructor-like static takes (args, length).
      if (arity(name) === 3 && CLIENT_PROPERTIES.has(method)) {
        Object.defineProperty(proto, method, {
          get(this: VeltClient) {
            return runtime.call(name, runtime.handleOf(this), []);
          },
          enumerable: true,
        });
      } else if (arity(name) === 3) {
        proto[method] = function (this: VeltClient, ...args: unknown[]) {
          return runtime.call(name, runtime.handleOf(this), args);
        };
      } else {
        statics[method] = (...args: unknown[]) => runtime.call(name, undefined, args);
      }
    } else if (arity(name) === 2) {
      functions[name] = (...args: unknown[]) => runtime.call(name, undefined, args);
    }
  }
  runtime.clientClass = VeltClient;
  return {
    ...(functions as unknown as CoreFunctions),
    VeltClient: VeltClient as unknown as VeltClientStatics,
    exportNames: names,
  };
}

/** Compiles and instantiates the core from its URL, a fetch response, its bytes or a module. */
export async function loadCore(source: CoreSource): Promise<Core> {
  return buildCore(new Runtime(await compileCore(source)));
}

let shared: Promise<Core> | undefined;

/**
 * The application's one core: loaded on the first call, the same instance afterwards. The
 * module is found next to this script unless a source is given.
 */
export function core(source?: CoreSource): Promise<Core> {
  if (!shared) {
    shared = loadCore(source ?? new URL("./velt_wasm_bg.wasm", import.meta.url)).catch((err) => {
      shared = undefined; // a failed load may be retried
      throw err;
    });
  }
  return shared;
}

export type VeltClient = VeltClientMethods;
