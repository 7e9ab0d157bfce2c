import { describe, expect, it } from 'vitest';
import {
  canvasSize,
  dropPosition,
  FRAME_BUDGET_MS,
  isSoftwareRenderer,
  lightAt,
  median,
  noBackground,
  SAMPLE_FRAMES,
  startBackground,
  TIME_OFFSET,
  type BackgroundEnv,
} from './liquid';

describe('background geometry', () => {
  it.each([
    [1000, 800, 1, [500, 400]],
    [1000, 800, 2, [1000, 800]],
    [1000, 800, 3, [1000, 800]],
    [1, 1, 1, [1, 1]],
    [0, 0, 2, [1, 1]],
  ])('a %dx%d window at ratio %d draws %o pixels', (w, h, r, size) => {
    expect(canvasSize(w, h, r)).toEqual(size);
  });

  it('places drops over the window height with the origin at the centre, y up', () => {
    expect(dropPosition(500, 250, 1000, 500)).toEqual([0, 0]);
    expect(dropPosition(0, 0, 1000, 500)).toEqual([-1, 0.5]);
    expect(dropPosition(1000, 500, 1000, 500)).toEqual([1, -0.5]);
  });

  it('eases the light amount with smoothstep over 600 ms', () => {
    expect(lightAt(0, 1, 1000, 1000)).toBe(0);
    expect(lightAt(0, 1, 1000, 1150)).toBeCloseTo(0.15625);
    expect(lightAt(0, 1, 1000, 1300)).toBeCloseTo(0.5);
    expect(lightAt(0, 1, 1000, 1600)).toBe(1);
    expect(lightAt(1, 0, 1000, 5000)).toBe(0);
  });
});

/**
 * A WebGL2 context that records what the background draws; `renderer` is what it tells of
 * itself, and a fence signals once `gpu.cost` ms have passed on the `gpu.now` clock.
 */
function fakeGl(compiles = true, renderer?: string, gpu = { cost: 0, now: () => 0 }) {
  const log = { draws: 0, time: [] as number[], light: [] as number[], drops: null as Float32Array | null };
  const gl = new Proxy(
    {
      fenceSync: () => ({ at: gpu.now() }),
      getSyncParameter: (sync: { at: number }) => (gpu.now() - sync.at >= gpu.cost ? 'SIGNALED' : 'UNSIGNALED'),
      getExtension: (name: string) => (renderer !== undefined && name === 'WEBGL_debug_renderer_info' ? { UNMASKED_RENDERER_WEBGL: 0x9246 } : null),
      getParameter: (p: number) => (p === 0x9246 ? renderer : null),
      getShaderParameter: () => compiles,
      getProgramParameter: () => true,
      getUniformLocation: (_p: unknown, name: string) => name,
      uniform1f: (loc: string, v: number) => (loc === 'u_time' ? log.time : log.light).push(v),
      uniform3fv: (_: string, v: Float32Array) => (log.drops = v),
      drawArrays: () => log.draws++,
      createProgram: () => ({}),
      createShader: () => ({}),
    } as Record<string, unknown>,
    { get: (t, k: string) => (k in t ? t[k] : typeof k === 'string' && /^[A-Z_]+$/.test(k) ? k : () => undefined) },
  );
  return { gl, log };
}

function world(reducedMotion: boolean) {
  const frames: ((now: number) => void)[] = [];
  const listeners: Record<string, (() => void)[]> = {};
  const on = (type: string, fn: () => void) => (listeners[type] ??= []).push(fn);
  let now = 0;
  const doc = { visibilityState: 'visible' as DocumentVisibilityState, addEventListener: on };
  const env: BackgroundEnv = {
    window: {
      innerWidth: 800,
      innerHeight: 600,
      devicePixelRatio: 1,
      addEventListener: on as unknown as Window['addEventListener'],
      matchMedia: () => ({ matches: reducedMotion, addEventListener: () => undefined }) as unknown as MediaQueryList,
    },
    document: doc as unknown as Document,
    requestFrame: (fn) => frames.push(fn),
    cancelFrame: () => frames.splice(0),
    now: () => now,
  };
  const run = (ms: number) => {
    now += ms;
    const due = frames.splice(0);
    for (const fn of due) fn(now);
    return due.length;
  };
  const fire = (type: string) => listeners[type]?.forEach((fn) => fn());
  return { env, run, fire, doc, pending: () => frames.length, now: () => now };
}

describe('animated background', () => {
  it('is a no-op without WebGL2 or when the shader does not compile', () => {
    const none = { getContext: () => null } as unknown as HTMLCanvasElement;
    expect(startBackground(none, world(false).env)).toBe(noBackground);
    const broken = { getContext: () => fakeGl(false).gl } as unknown as HTMLCanvasElement;
    expect(startBackground(broken, world(false).env)).toBe(noBackground);
  });

  it('flows on animation frames from time 40 and pauses while the page is hidden', () => {
    const { gl, log } = fakeGl();
    const canvas = { getContext: () => gl, width: 0, height: 0 } as unknown as HTMLCanvasElement;
    const w = world(false);
    startBackground(canvas, w.env);
    expect([canvas.width, canvas.height]).toEqual([400, 300]);
    w.run(16);
    w.run(1000);
    expect(log.time[0]).toBeCloseTo(40.016);
    expect(log.time[1]).toBeCloseTo(41.016);
    w.doc.visibilityState = 'hidden';
    w.fire('visibilitychange');
    expect(w.pending()).toBe(0);
    w.doc.visibilityState = 'visible';
    w.fire('visibilitychange');
    expect(w.run(16)).toBe(1);
  });

  it('keeps six ripple slots, the oldest overwritten first', () => {
    const { gl, log } = fakeGl();
    const w = world(false);
    const bg = startBackground({ getContext: () => gl } as unknown as HTMLCanvasElement, w.env);
    for (let i = 0; i < 7; i++) bg.drop(400, 300 - i * 60);
    w.run(16);
    const ys = Array.from({ length: 6 }, (_, i) => log.drops![i * 3 + 1]);
    expect(ys[0]).toBeCloseTo(0.6); // the seventh drop took the first slot
    expect(ys[1]).toBeCloseTo(0.1);
  });

  it('stands still with reduced motion: time frozen, drops ignored, frames only on resize and light changes', () => {
    const { gl, log } = fakeGl();
    const w = world(true);
    const bg = startBackground({ getContext: () => gl } as unknown as HTMLCanvasElement, w.env);
    expect(w.run(16)).toBe(1);
    expect(w.run(16)).toBe(0);
    bg.drop(10, 10);
    expect(w.pending()).toBe(0);
    w.fire('resize');
    expect(w.run(5000)).toBe(1);
    expect(log.time.every((t) => t === 40)).toBe(true);

    const before = log.draws;
    bg.setLight(true, true);
    while (w.run(100)) {
      /* frames while the light moves */
    }
    expect(log.draws - before).toBeGreaterThanOrEqual(6);
    expect(log.light[log.light.length - 1]).toBe(1);
    expect(w.pending()).toBe(0);
  });
});

describe('background on a slow machine', () => {
  const start = (renderer?: string, cost = 16) => {
    const w = world(false);
    const { gl, log } = fakeGl(true, renderer, { cost, now: w.now });
    const bg = startBackground({ getContext: () => gl } as unknown as HTMLCanvasElement, w.env);
    return { w, log, bg };
  };

  it.each([
    ['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)', true],
    ['llvmpipe (LLVM 15.0.6, 256 bits)', true],
    ['softpipe', true],
    ['ANGLE (NVIDIA, NVIDIA GeForce RTX 3060 Direct3D11 vs_5_0 ps_5_0, D3D11)', false],
    ['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', false],
    [undefined, false],
  ])('renderer %s stands still: %s', (renderer, software) => {
    expect(isSoftwareRenderer(renderer)).toBe(software);
    const { w, log, bg } = start(renderer);
    expect(w.run(16)).toBe(1);
    bg.drop(10, 10);
    expect(w.run(1000)).toBe(software ? 0 : 1);
    expect(log.time.every((t) => t === TIME_OFFSET)).toBe(software);
  });

  it('stops the flow where it stands when the GPU is slow to finish the first frames, still answering resize and light', () => {
    // Frames come every 16 ms, but each takes the GPU 90: one is measured every six frames.
    const { w, log, bg } = start(undefined, 90);
    bg.drop(400, 300);
    let frames = 0;
    while (frames < 1000 && w.run(16)) frames++;
    expect(frames).toBeGreaterThan(SAMPLE_FRAMES * 5);
    expect(frames).toBeLessThan(SAMPLE_FRAMES * 7);
    const last = log.time[log.time.length - 1];
    expect(last).toBeGreaterThan(TIME_OFFSET + 1.5);
    expect(Array.from(log.drops!).every((v) => v === -1000)).toBe(true);

    bg.drop(10, 10);
    expect(w.pending()).toBe(0);
    w.fire('resize');
    expect(w.run(5000)).toBe(1);
    bg.setLight(true, true);
    while (w.run(100)) {
      /* frames while the light moves */
    }
    expect(log.light[log.light.length - 1]).toBe(1);
    expect(log.time.slice(-3)).toEqual([last, last, last]);
    expect(w.pending()).toBe(0);
  });

  it('keeps flowing on a fast machine, a few long stalls among the first frames notwithstanding', () => {
    const { w } = start();
    for (let i = 0; i < SAMPLE_FRAMES * 3; i++) expect(w.run(i % 4 === 0 ? 10 * FRAME_BUDGET_MS : 16)).toBe(1);
    // A GPU just within the budget keeps it flowing too.
    const edge = start(undefined, FRAME_BUDGET_MS).w;
    for (let i = 0; i < SAMPLE_FRAMES * 6; i++) expect(edge.run(10)).toBe(1);
  });

  it('takes the middle of the intervals', () => {
    expect(median([90, 16, 17])).toBe(17);
    expect(median([16, 90, 90, 16])).toBe(90);
    expect(median([])).toBe(0);
  });
});
