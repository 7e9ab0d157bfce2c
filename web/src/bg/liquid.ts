import { FRAGMENT, MAX_DROPS, VERTEX } from './shader';
import type { LightTarget } from '../theme/theme';

export interface Background extends LightTarget {
  /** A ripple at window coordinates, living five seconds. */
  drop(x: number, y: number): void;
}

/** The stand-in where WebGL2 is missing: the theme's plain background colour shows. */
export const noBackground: Background = {
  drop() {},
  setLight() {},
};

let page: Background = noBackground;

/** The page's own background, once started; views drop ripples on it. */
export function setPageBackground(background: Background): void {
  page = background;
}

/** A ripple on the page's background at window coordinates (the stand-in ignores it). */
export function dropRipple(x: number, y: number): void {
  page.drop(x, y);
}

export const TIME_OFFSET = 40;
export const LIGHT_MS = 600;
export const DROP_LIFE_S = 5;
/** Frames measured before deciding whether this machine can afford the flow. */
export const SAMPLE_FRAMES = 20;
/** The median time the GPU takes to finish a frame above which the flow stops. */
export const FRAME_BUDGET_MS = 50;

export interface BackgroundEnv {
  window: Pick<Window, 'innerWidth' | 'innerHeight' | 'devicePixelRatio' | 'addEventListener'> & {
    matchMedia?: (q: string) => MediaQueryList;
  };
  document: Pick<Document, 'visibilityState' | 'addEventListener'>;
  requestFrame: (fn: (now: number) => void) => number;
  cancelFrame: (id: number) => void;
  now: () => number;
}

function browserEnv(): BackgroundEnv {
  return {
    window,
    document,
    requestFrame: (fn) => requestAnimationFrame(fn),
    cancelFrame: (id) => cancelAnimationFrame(id),
    now: () => performance.now(),
  };
}

/** Renderers that draw on the processor: there every frame of the flow holds up the page. */
export function isSoftwareRenderer(renderer: string | null | undefined): boolean {
  return !!renderer && /swiftshader|llvmpipe|softpipe/i.test(renderer);
}

/** The renderer's real name where the browser tells it, else null. */
function rendererName(gl: WebGL2RenderingContext): string | null {
  try {
    const info = gl.getExtension('WEBGL_debug_renderer_info') as { UNMASKED_RENDERER_WEBGL: number } | null;
    if (!info) return null;
    const name: unknown = gl.getParameter(info.UNMASKED_RENDERER_WEBGL);
    return typeof name === 'string' ? name : null;
  } catch {
    return null;
  }
}

/** The middle of the measured values (the upper one of the two for an even count). */
export function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

/** Canvas pixels: half the window size at the device pixel ratio capped at 2, at least 1. */
export function canvasSize(width: number, height: number, ratio: number): [number, number] {
  const scale = 0.5 * Math.min(ratio || 1, 2);
  return [Math.max(1, Math.round(width * scale)), Math.max(1, Math.round(height * scale))];
}

/** A drop's position: window coordinates over the window height, origin at the centre, y up. */
export function dropPosition(x: number, y: number, width: number, height: number): [number, number] {
  const h = height || 1;
  return [(x - width / 2) / h, (height / 2 - y) / h];
}

export function smoothstep(x: number): number {
  const t = Math.min(1, Math.max(0, x));
  return t * t * (3 - 2 * t);
}

/** The light amount over time, for a move from `from` to `to` that started at `start`. */
export function lightAt(from: number, to: number, start: number, now: number, ms = LIGHT_MS): number {
  return from + (to - from) * smoothstep((now - start) / ms);
}

function compile(gl: WebGL2RenderingContext): WebGLProgram | null {
  const program = gl.createProgram();
  if (!program) return null;
  for (const [type, source] of [
    [gl.VERTEX_SHADER, VERTEX],
    [gl.FRAGMENT_SHADER, FRAGMENT],
  ] as const) {
    const shader = gl.createShader(type);
    if (!shader) return null;
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
      console.warn('background shader', gl.getShaderInfoLog(shader));
      return null;
    }
    gl.attachShader(program, shader);
  }
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    console.warn('background program', gl.getProgramInfoLog(program));
    return null;
  }
  return program;
}

export function startBackground(canvas: HTMLCanvasElement | null, env: BackgroundEnv = browserEnv()): Background {
  if (!canvas) return noBackground;
  let gl: WebGL2RenderingContext | null = null;
  try {
    gl = canvas.getContext('webgl2', { antialias: false, alpha: false, powerPreference: 'low-power' });
  } catch {
    gl = null;
  }
  if (!gl) return noBackground;
  const program = compile(gl);
  if (!program) return noBackground;
  const g = gl;
  g.useProgram(program);
  const uRes = g.getUniformLocation(program, 'u_res');
  const uTime = g.getUniformLocation(program, 'u_time');
  const uDrops = g.getUniformLocation(program, 'u_drops');
  const uLight = g.getUniformLocation(program, 'u_light');

  const { window: win, document: doc } = env;
  let reduced = false;
  try {
    const query = win.matchMedia?.('(prefers-reduced-motion: reduce)');
    reduced = !!query?.matches;
    query?.addEventListener?.('change', (e) => {
      reduced = e.matches;
      wake();
    });
  } catch {
    reduced = false;
  }

  const started = env.now();
  const drops = new Float32Array(MAX_DROPS * 3).fill(-1000);
  let nextDrop = 0;
  let light = { from: 0, to: 0, start: -Infinity };
  let frame: number | null = null;

  // On a machine that cannot draw the flow cheaply (a software renderer, or frames measured
  // slow) the background stands still as with reduced motion, for the rest of the page's life.
  // `frozen` is the time it stands at, so a stop after measuring does not jump back.
  let frozen: number | null = isSoftwareRenderer(rendererName(g)) ? TIME_OFFSET : null;
  const costs: number[] = [];
  let measuring = frozen === null;
  const still = () => reduced || frozen !== null;

  const seconds = (now: number) => (reduced ? TIME_OFFSET : (frozen ?? (now - started) / 1000 + TIME_OFFSET));

  // A frame's cost is how long the GPU takes to finish it: a fence after the draw, looked at
  // on the following frames. One frame is measured at a time, and only while the flow runs
  // unbroken, so a hidden page or a pause for reduced motion never counts as a slow frame.
  let fence: { sync: WebGLSync; drawn: number } | null = null;
  const dropFence = () => {
    if (fence) g.deleteSync(fence.sync);
    fence = null;
  };

  /** Measures the first frames of the flow; when they are slow, freezes it where it is. */
  function measure(now: number): void {
    if (fence && g.getSyncParameter(fence.sync, g.SYNC_STATUS) === g.SIGNALED) {
      costs.push(now - fence.drawn);
      dropFence();
    }
    if (costs.length < SAMPLE_FRAMES) return;
    measuring = false;
    dropFence();
    if (median(costs) > FRAME_BUDGET_MS) {
      frozen = seconds(now);
      drops.fill(-1000);
    }
  }

  function fenceAfterDraw(now: number): void {
    if (fence) return;
    const sync = g.fenceSync(g.SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (sync) fence = { sync, drawn: now };
  }
  const lightMoving = (now: number) => now - light.start < LIGHT_MS;

  function resize(): void {
    const [w, h] = canvasSize(win.innerWidth, win.innerHeight, win.devicePixelRatio);
    canvas!.width = w;
    canvas!.height = h;
    g.viewport(0, 0, w, h);
  }

  function draw(now: number): void {
    g.uniform2f(uRes, canvas!.width, canvas!.height);
    g.uniform1f(uTime, seconds(now));
    g.uniform3fv(uDrops, drops);
    g.uniform1f(uLight, lightAt(light.from, light.to, light.start, now));
    g.drawArrays(g.TRIANGLES, 0, 3);
  }

  function tick(now: number): void {
    frame = null;
    if (doc.visibilityState === 'hidden') return;
    const measured = measuring && !still();
    if (measured) measure(now);
    else dropFence();
    draw(now);
    if (measured && measuring) fenceAfterDraw(now);
    // Standing still, only a light change keeps frames coming, until it settles.
    if (!still() || lightMoving(now)) frame = env.requestFrame(tick);
  }

  function wake(): void {
    if (frame === null && doc.visibilityState !== 'hidden') frame = env.requestFrame(tick);
  }

  resize();
  win.addEventListener('resize', () => {
    resize();
    wake();
  });
  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState === 'hidden') {
      if (frame !== null) env.cancelFrame(frame);
      frame = null;
      dropFence();
    } else {
      wake();
    }
  });
  wake();

  return {
    drop(x, y) {
      if (still()) return;
      const [dx, dy] = dropPosition(x, y, win.innerWidth, win.innerHeight);
      drops.set([dx, dy, seconds(env.now())], nextDrop * 3);
      nextDrop = (nextDrop + 1) % MAX_DROPS;
      wake();
    },
    setLight(on, animate) {
      const now = env.now();
      const target = on ? 1 : 0;
      const current = lightAt(light.from, light.to, light.start, now);
      light = animate ? { from: current, to: target, start: now } : { from: target, to: target, start: -Infinity };
      wake();
    },
  };
}
