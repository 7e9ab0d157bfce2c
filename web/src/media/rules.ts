// The numbers every preparation step works to, and the pure parts of each step: target sizes,
// recorder types, the voice waveform. The browser parts (canvas, recorders) are in prepare.ts.

export const PHOTO_SIDE = 1600;
export const WEBP_QUALITY = 0.82;
export const JPEG_QUALITY = 0.85;
export const PREVIEW_SIDE = 24;
export const PREVIEW_QUALITY = 0.5;
export const VIDEO_MAX_SECONDS = 120.5;
export const VIDEO_HEIGHT = 480;
export const VIDEO_FPS = 30;
export const VIDEO_BITS = 600000;
export const VIDEO_AUDIO_BITS = 64000;
export const VIDEO_MAX_BYTES = 16777216;
export const VOICE_BITS = 32000;
export const VOICE_MAX_MS = 300000;
export const VOICE_MIN_MS = 700;
export const WAVEFORM_LEVELS = 48;

export const VIDEO_TYPES = ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm', 'video/mp4'];
export const VOICE_TYPES = ['audio/webm;codecs=opus', 'audio/ogg;codecs=opus', 'audio/mp4'];

export type PrepareFailure = 'unsupported' | 'tooLong' | 'tooBig';

export class PrepareError extends Error {
  readonly kind: PrepareFailure;
  constructor(kind: PrepareFailure) {
    super(kind);
    this.name = 'PrepareError';
    this.kind = kind;
  }
}

export interface Size {
  width: number;
  height: number;
}

/** Scaled so the longer side is at most `side`; never enlarged. */
export function fitWithin(width: number, height: number, side: number): Size {
  const scale = Math.min(1, side / Math.max(width, height));
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

/** Scaled so the longer side is exactly `side` (enlarging a tiny picture), each side at least 1. */
export function previewSize(width: number, height: number, side: number): Size {
  const scale = side / Math.max(width, height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

function even(n: number): number {
  return Math.max(2, Math.round(n / 2) * 2);
}

/** The re-encoded video's size: at most 480 high, both sides even. */
export function videoSize(width: number, height: number): Size {
  const scale = Math.min(1, VIDEO_HEIGHT / height);
  return { width: even(width * scale), height: even(height * scale) };
}

/** The first type the recorder supports, or null. */
export function pickType(candidates: readonly string[], supported: (type: string) => boolean): string | null {
  return candidates.find((t) => supported(t)) ?? null;
}

/** A content type without its parameters. */
export function bareType(type: string): string {
  return type.split(';')[0]!.trim();
}

export function videoTooLong(seconds: number): boolean {
  return !Number.isFinite(seconds) || seconds > VIDEO_MAX_SECONDS;
}

/** How much of the source's end a re-encode may miss: the recorder stops a frame or two late or early. */
export const VIDEO_SLACK_SECONDS = 0.3;

/**
 * Whether a re-encoded clip holds the whole source. The recorder captures in real time, and on a
 * busy machine it can lose frames and come out short or empty; such a clip is refused, not sent.
 */
export function videoCovers(sourceSeconds: number, outputSeconds: number): boolean {
  return Number.isFinite(outputSeconds) && outputSeconds > 0 && outputSeconds >= sourceSeconds - VIDEO_SLACK_SECONDS;
}

/** The meter's level of one analyser window of bytes around the mid value 128. */
export function meterLevel(samples: Uint8Array): number {
  let most = 0;
  for (const s of samples) most = Math.max(most, Math.abs(s - 128));
  return Math.min(1, most / 90);
}

/** The 48 waveform levels of a recording's samples (one channel); null samples: decoding failed. */
export function waveform(samples: Float32Array | null): Uint8Array {
  const out = new Uint8Array(WAVEFORM_LEVELS);
  if (!samples) return out.fill(40);
  const bin = Math.max(1, Math.floor(samples.length / WAVEFORM_LEVELS));
  const rms = new Array<number>(WAVEFORM_LEVELS).fill(0);
  for (let b = 0; b < WAVEFORM_LEVELS; b++) {
    let sum = 0;
    let n = 0;
    for (let i = b * bin; i < (b + 1) * bin && i < samples.length; i++, n++) sum += samples[i]! * samples[i]!;
    rms[b] = n ? Math.sqrt(sum / n) : 0;
  }
  const peak = Math.max(0.001, ...rms);
  for (let b = 0; b < WAVEFORM_LEVELS; b++) out[b] = Math.round(20 + (rms[b]! / peak) * 235);
  return out;
}
