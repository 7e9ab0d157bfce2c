// Preparing what the user attaches, in the browser: photos scaled and re-encoded on a canvas,
// feed videos re-encoded in real time, voice messages recorded with their waveform, files as
// they are. Each step gives prepared media ready for upload.
import { MAX_UPLOAD_BYTES, type MediaItem } from '../net/blobs';
import {
  bareType, fitWithin, JPEG_QUALITY, meterLevel, pickType, PHOTO_SIDE, PrepareError, PREVIEW_QUALITY, PREVIEW_SIDE,
  previewSize, VIDEO_AUDIO_BITS, VIDEO_BITS, videoCovers, VIDEO_FPS, VIDEO_MAX_BYTES, VIDEO_TYPES, videoSize, videoTooLong,
  VOICE_BITS, VOICE_MAX_MS, VOICE_MIN_MS, VOICE_TYPES, waveform, WEBP_QUALITY,
} from './rules';

/** Prepared media: what an upload takes, plus a local object URL for showing it at once. */
export interface PreparedMedia extends MediaItem {
  local: string;
}

const EMPTY = new Uint8Array(0);

async function bytesOf(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}

function canvas(width: number, height: number): HTMLCanvasElement {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

function encode(c: HTMLCanvasElement, type: string, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => c.toBlob(resolve, type, quality));
}

type Drawable = CanvasImageSource;

function draw(source: Drawable, width: number, height: number): HTMLCanvasElement {
  const c = canvas(width, height);
  const g = c.getContext('2d');
  if (!g) throw new PrepareError('unsupported');
  g.drawImage(source, 0, 0, width, height);
  return c;
}

async function previewOf(source: Drawable, width: number, height: number, side: number, quality: number): Promise<Uint8Array> {
  const size = previewSize(width, height, side);
  const blob = await encode(draw(source, size.width, size.height), 'image/jpeg', quality);
  return blob ? bytesOf(blob) : EMPTY;
}

/** Scales a photo to its longest side, as WebP (JPEG where the browser writes no WebP), with a preview. */
export async function preparePhoto(file: Blob, side = PHOTO_SIDE, previewSide = PREVIEW_SIDE, previewQuality = PREVIEW_QUALITY): Promise<PreparedMedia> {
  let image: ImageBitmap;
  try {
    image = await createImageBitmap(file, { imageOrientation: 'from-image' });
  } catch {
    throw new PrepareError('unsupported');
  }
  try {
    const size = fitWithin(image.width, image.height, side);
    const scaled = draw(image, size.width, size.height);
    let out = await encode(scaled, 'image/webp', WEBP_QUALITY);
    if (!out || out.type !== 'image/webp') out = await encode(scaled, 'image/jpeg', JPEG_QUALITY);
    if (!out || out.size === 0) throw new PrepareError('unsupported');
    const preview = await previewOf(image, image.width, image.height, previewSide, previewQuality);
    return {
      bytes: await bytesOf(out), mime: out.type, width: size.width, height: size.height, durationMs: 0,
      preview, local: URL.createObjectURL(out),
    };
  } finally {
    image.close();
  }
}

function once(target: EventTarget, ok: string, fail?: string, ms?: number): Promise<void> {
  return new Promise((resolve, reject) => {
    const timer = ms === undefined ? null : setTimeout(() => done(new Error('timeout')), ms);
    const onOk = () => done(null);
    const onFail = () => done(new Error(fail));
    const done = (error: Error | null) => {
      if (timer) clearTimeout(timer);
      target.removeEventListener(ok, onOk);
      if (fail) target.removeEventListener(fail, onFail);
      if (error) reject(error);
      else resolve();
    };
    target.addEventListener(ok, onOk);
    if (fail) target.addEventListener(fail, onFail);
  });
}

function videoElement(url: string, muted: boolean): HTMLVideoElement {
  const v = document.createElement('video');
  v.muted = muted;
  v.playsInline = true;
  v.preload = 'auto';
  v.src = url;
  return v;
}

/** A chat attachment as it is; videos get a preview, size and duration when the browser can read them. */
export async function prepareFile(file: File): Promise<PreparedMedia> {
  if (file.size > MAX_UPLOAD_BYTES) throw new PrepareError('tooBig');
  const mime = bareType(file.type) || 'application/octet-stream';
  const bytes = await bytesOf(file);
  const local = URL.createObjectURL(file);
  const plain: PreparedMedia = { bytes, mime, width: 0, height: 0, durationMs: 0, preview: EMPTY, local };
  if (!mime.startsWith('video/')) return plain;
  const v = videoElement(local, true);
  try {
    await once(v, 'loadeddata', 'error', 5000);
    const width = v.videoWidth;
    const height = v.videoHeight;
    if (!width || !height) return plain;
    const preview = await previewOf(draw(v, width, height), width, height, PREVIEW_SIDE, PREVIEW_QUALITY);
    const durationMs = Number.isFinite(v.duration) ? Math.round(v.duration * 1000) : 0;
    return { ...plain, width, height, durationMs, preview };
  } catch {
    return plain;
  } finally {
    v.removeAttribute('src');
    v.load();
  }
}

/**
 * The length of a loaded video in seconds. A recorder's WebM carries no length, so the player only
 * learns it by seeking to the end; the element is put back at the start.
 */
async function durationOf(v: HTMLVideoElement): Promise<number> {
  if (!Number.isFinite(v.duration)) {
    v.currentTime = 1e9;
    await once(v, 'durationchange', undefined, 10000).catch(() => undefined);
    v.currentTime = 0;
    await once(v, 'seeked', undefined, 10000).catch(() => undefined);
  }
  return v.duration;
}

/** The length of a re-encoded clip, or 0 when the browser cannot read it back. */
async function clipDuration(clip: Blob): Promise<number> {
  if (clip.size === 0) return 0;
  const url = URL.createObjectURL(clip);
  const v = videoElement(url, true);
  try {
    await once(v, 'loadedmetadata', 'error', 10000);
    return await durationOf(v);
  } catch {
    return 0;
  } finally {
    v.removeAttribute('src');
    v.load();
    URL.revokeObjectURL(url);
  }
}

/** Re-encodes a feed video to 480p in real time by playing it into a canvas. */
export async function prepareVideo(file: Blob, progress: (fraction: number) => void = () => undefined): Promise<PreparedMedia> {
  const type = typeof MediaRecorder === 'undefined' ? null : pickType(VIDEO_TYPES, (t) => MediaRecorder.isTypeSupported(t));
  if (!type || typeof HTMLCanvasElement.prototype.captureStream !== 'function') throw new PrepareError('unsupported');
  const source = URL.createObjectURL(file);
  const v = videoElement(source, false);
  let audio: AudioContext | null = null;
  try {
    try {
      await once(v, 'loadedmetadata', 'error');
    } catch {
      throw new PrepareError('unsupported');
    }
    const duration = await durationOf(v);
    if (videoTooLong(duration)) throw new PrepareError('tooLong');
    const size = videoSize(v.videoWidth, v.videoHeight);
    const c = canvas(size.width, size.height);
    const g = c.getContext('2d');
    if (!g) throw new PrepareError('unsupported');
    const stream = c.captureStream(VIDEO_FPS);
    audio = new AudioContext();
    const sink = audio.createMediaStreamDestination();
    audio.createMediaElementSource(v).connect(sink);
    for (const track of sink.stream.getAudioTracks()) stream.addTrack(track);
    const recorder = new MediaRecorder(stream, { mimeType: type, videoBitsPerSecond: VIDEO_BITS, audioBitsPerSecond: VIDEO_AUDIO_BITS });
    const parts: Blob[] = [];
    recorder.ondataavailable = (e) => e.data.size && parts.push(e.data);
    let preview: Promise<Uint8Array> | null = null;
    const frame = () => {
      g.drawImage(v, 0, 0, size.width, size.height);
      preview ??= previewOf(c, size.width, size.height, PREVIEW_SIDE, PREVIEW_QUALITY);
      progress(Math.min(1, v.currentTime / duration));
    };
    const timer = setInterval(frame, 40);
    const onFrame = () => {
      frame();
      if (!v.ended) v.requestVideoFrameCallback(onFrame);
    };
    if ('requestVideoFrameCallback' in v) v.requestVideoFrameCallback(onFrame);
    const stopped = once(recorder, 'stop');
    recorder.start(1000);
    const ended = once(v, 'ended', 'error');
    try {
      // A very short clip can end before play() settles, which rejects it; the end is what counts.
      const playing = v.play().catch((error: unknown) => {
        if (!v.ended && !(error instanceof DOMException && error.name === 'AbortError')) throw error;
      });
      await Promise.all([playing, ended]);
    } catch {
      throw new PrepareError('unsupported');
    } finally {
      clearInterval(timer);
      if (recorder.state !== 'inactive') recorder.stop();
      await stopped;
    }
    const out = new Blob(parts, { type: bareType(type) });
    // A recorder that caught no frame gives nothing playable: never send that as a video.
    if (out.size === 0) throw new PrepareError('unsupported');
    if (out.size > VIDEO_MAX_BYTES) throw new PrepareError('tooBig');
    const length = await clipDuration(out);
    if (!videoCovers(duration, length)) throw new PrepareError('unsupported');
    progress(1);
    return {
      bytes: await bytesOf(out), mime: out.type, width: size.width, height: size.height,
      durationMs: Math.round(Math.min(duration, length) * 1000), preview: preview ? await preview : EMPTY, local: URL.createObjectURL(out),
    };
  } finally {
    await audio?.close().catch(() => undefined);
    v.pause();
    v.removeAttribute('src');
    v.load();
    URL.revokeObjectURL(source);
  }
}

export interface VoiceRecorder {
  /** 0..1, for the meter. */
  level(): number;
  /** Milliseconds since recording started. */
  elapsed(): number;
  /** The recording, or null when it was too short to keep. */
  stop(): Promise<PreparedMedia | null>;
  cancel(): void;
}

/** The microphone was refused or failed: the composer says so with this message key. */
export class MicBlocked extends Error {
  readonly messageKey = 'micBlocked';
  constructor() {
    super('microphone unavailable');
    this.name = 'MicBlocked';
  }
}

async function decodeSamples(blob: Blob): Promise<Float32Array | null> {
  const context = new AudioContext();
  try {
    const decoded = await context.decodeAudioData(await blob.arrayBuffer());
    return decoded.getChannelData(0);
  } catch {
    return null;
  } finally {
    await context.close().catch(() => undefined);
  }
}

/** Records a voice message; `onLimit` runs after five minutes (the composer then stops and sends). */
export async function recordVoice(onLimit: () => void): Promise<VoiceRecorder> {
  let mic: MediaStream;
  try {
    mic = await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: true, noiseSuppression: true } });
  } catch {
    throw new MicBlocked();
  }
  // Everything from here on can throw (unsupported type, no audio graph, start refused); the
  // microphone was already granted, so every failure must hand it back before reporting.
  let audio: AudioContext | undefined;
  let limit: ReturnType<typeof setTimeout> | undefined;
  let released = false;
  const release = () => {
    if (released) return;
    released = true;
    clearTimeout(limit);
    for (const track of mic.getTracks()) track.stop();
    void audio?.close().catch(() => undefined);
  };
  try {
    const type = pickType(VOICE_TYPES, (t) => MediaRecorder.isTypeSupported(t));
    const recorder = type ? new MediaRecorder(mic, { mimeType: type, audioBitsPerSecond: VOICE_BITS }) : new MediaRecorder(mic);
    const context = new AudioContext();
    audio = context;
    const analyser = context.createAnalyser();
    analyser.fftSize = 512;
    context.createMediaStreamSource(mic).connect(analyser);
    const parts: Blob[] = [];
    recorder.ondataavailable = (e) => e.data.size && parts.push(e.data);
    recorder.start(500);
    const started = performance.now();
    limit = setTimeout(onLimit, VOICE_MAX_MS);
    return voiceRecorder(recorder, analyser, parts, started, release);
  } catch {
    release();
    throw new MicBlocked();
  }
}

function voiceRecorder(recorder: MediaRecorder, analyser: AnalyserNode, parts: Blob[], started: number, release: () => void): VoiceRecorder {
  const window = new Uint8Array(analyser.fftSize);
  return {
    level() {
      analyser.getByteTimeDomainData(window);
      return meterLevel(window);
    },
    elapsed: () => performance.now() - started,
    async stop() {
      const durationMs = Math.round(performance.now() - started);
      if (recorder.state !== 'inactive') {
        const stopped = once(recorder, 'stop');
        recorder.stop();
        await stopped;
      }
      release();
      if (durationMs < VOICE_MIN_MS) return null;
      const mime = bareType(recorder.mimeType || '') || 'audio/webm';
      const out = new Blob(parts, { type: mime });
      const levels = waveform(await decodeSamples(out));
      return { bytes: await bytesOf(out), mime, width: 0, height: 0, durationMs, preview: levels, local: URL.createObjectURL(out) };
    },
    cancel() {
      if (recorder.state !== 'inactive') recorder.stop();
      release();
    },
  };
}
