// Media travel as blobs: the core encrypts the bytes in chunks, the chunks go up one at a time
// on the home connection under an id the server assigns, and come back one at a time on the
// anonymous connection, each decrypted on its own. Downloads are cached per blob for the life
// of the page, so every view of the same picture shares one transfer; what this page uploaded
// is in the cache from the start.
import type { MediaSpec } from '../core/types';
import type { ReplyRecord } from './frames';
import { hex } from '../app/bytes';

/** The largest plaintext the application encrypts and uploads (50 MB less 64 KiB). */
export const MAX_UPLOAD_BYTES = 52363264;
/** Days the server keeps a chat attachment. */
export const CHAT_KEEP_DAYS = 30;

export type BlobLine = 'home' | 'anon';
/** Sends one request: the frame builder by name, its arguments after the request number. */
export type BlobWire = (line: BlobLine, builder: string, ...args: unknown[]) => Promise<ReplyRecord>;

export interface MediaCrypto {
  encryptMedia(plaintext: Uint8Array): { key: Uint8Array; chunks: Uint8Array[] };
  decryptMediaChunk(key: Uint8Array, index: number, chunk: Uint8Array): Uint8Array;
}

/** What an upload takes: the prepared bytes and what describes them (a voice message's preview holds its 48 levels). */
export interface MediaItem {
  bytes: Uint8Array;
  mime: string;
  width: number;
  height: number;
  durationMs: number;
  preview: Uint8Array;
}

/** What an upload returns and a download takes. */
export type MediaReference = MediaSpec;

/** Chunks done out of the chunk count. */
export type Progress = (done: number, total: number) => void;

export interface UploadOptions {
  onProgress?: Progress;
  signal?: AbortSignal;
  /** Days the server keeps the blob; chat attachments pass CHAT_KEEP_DAYS. */
  keep?: number;
}

export interface DownloadOptions {
  onProgress?: Progress;
  /** Stops waiting; the shared transfer stops once no viewer waits for it any more. */
  signal?: AbortSignal;
}

/** A preparation or upload refusal; `messageKey` names the text the composer shows. */
export class MediaError extends Error {
  readonly kind: 'tooBig' | 'cancelled';
  readonly messageKey: string;
  constructor(kind: 'tooBig' | 'cancelled') {
    super(kind === 'tooBig' ? 'file too big' : 'cancelled');
    this.name = 'MediaError';
    this.kind = kind;
    this.messageKey = kind === 'tooBig' ? 'fileTooBig' : 'fileFailed';
  }
}

interface CacheEntry {
  url: Promise<string>;
  viewers: number;
  listeners: Set<Progress>;
  stop: AbortController;
  done: boolean;
}

function check(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw new MediaError('cancelled');
}

/** A promise that rejects as cancelled when the signal fires. */
function whenAborted(signal: AbortSignal): Promise<never> {
  return new Promise<never>((_, reject) => {
    if (signal.aborted) reject(new MediaError('cancelled'));
    else signal.addEventListener('abort', () => reject(new MediaError('cancelled')), { once: true });
  });
}

export class Blobs {
  private readonly cache = new Map<string, CacheEntry>();

  constructor(
    private readonly wire: BlobWire,
    private readonly crypto: MediaCrypto,
    private readonly objectUrl: (blob: Blob) => string = (blob) => URL.createObjectURL(blob),
  ) {}

  /** Encrypts and uploads; fails as a whole on any refused request or cancellation. */
  async upload(item: MediaItem, options: UploadOptions = {}): Promise<MediaReference> {
    const { onProgress, signal, keep } = options;
    if (item.bytes.length > MAX_UPLOAD_BYTES) throw new MediaError('tooBig');
    check(signal);
    const { key, chunks } = this.crypto.encryptMedia(item.bytes);
    const size = chunks.reduce((sum, c) => sum + c.length, 0);
    const started = keep !== undefined
      ? await this.wire('home', 'frameBlobStartFor', size, chunks.length, keep)
      : await this.wire('home', 'frameBlobStart', size, chunks.length);
    const id = started.data;
    if (!(id instanceof Uint8Array) || id.length !== 16) throw new Error('malformed data');
    const blob = hex(id);
    for (let i = 0; i < chunks.length; i++) {
      check(signal);
      await this.wire('home', 'frameBlobPut', blob, i, chunks[i]);
      onProgress?.(i + 1, chunks.length);
    }
    this.remember(blob, item);
    return {
      blob, key, mime: item.mime, width: item.width, height: item.height,
      durationMs: item.durationMs, size: item.bytes.length, preview: item.preview,
    };
  }

  /**
   * The sender already holds the plaintext of what it uploaded: it goes into the cache under
   * the new blob's id, so the sender's own views show it without fetching it back.
   */
  private remember(id: string, item: MediaItem): void {
    if (this.cache.has(id)) return;
    const url = Promise.resolve(this.objectUrl(new Blob([item.bytes as BlobPart], { type: item.mime })));
    this.cache.set(id, { url, viewers: 0, listeners: new Set(), stop: new AbortController(), done: true });
  }

  /**
   * The decrypted media as a local object URL. Views of the same blob share one transfer;
   * a failed or abandoned transfer leaves no entry behind, so the next call starts again.
   */
  download(ref: MediaReference, options: DownloadOptions = {}): Promise<string> {
    const { onProgress, signal } = options;
    if (signal?.aborted) return Promise.reject(new MediaError('cancelled'));
    const id = ref.blob.toLowerCase();
    let entry = this.cache.get(id);
    if (!entry) {
      const stop = new AbortController();
      const fresh: CacheEntry = { viewers: 0, listeners: new Set(), stop, done: false, url: Promise.resolve('') };
      fresh.url = this.fetch(id, ref, stop.signal, (done, total) => {
        for (const listener of fresh.listeners) listener(done, total);
      }).then(
        (url) => {
          fresh.done = true;
          return url;
        },
        (error: unknown) => {
          if (this.cache.get(id) === fresh) this.cache.delete(id);
          throw error;
        },
      );
      fresh.url.catch(() => undefined);
      this.cache.set(id, fresh);
      entry = fresh;
    }
    const shared = entry;
    if (shared.done) return shared.url;
    // A viewer without a signal never leaves, so the transfer then always runs to its end.
    shared.viewers++;
    if (onProgress) shared.listeners.add(onProgress);
    if (!signal) return shared.url;
    const leave = () => {
      shared.viewers--;
      if (onProgress) shared.listeners.delete(onProgress);
      if (shared.viewers === 0 && !shared.done) shared.stop.abort();
    };
    signal.addEventListener('abort', leave, { once: true });
    return Promise.race([shared.url, whenAborted(signal)]).finally(() => signal.removeEventListener('abort', leave));
  }

  private async fetch(id: string, ref: MediaReference, signal: AbortSignal, progress: Progress): Promise<string> {
    const pieces: Uint8Array[] = [];
    let total = 1;
    for (let i = 0; i < total; i++) {
      check(signal);
      const reply = await this.wire('anon', 'frameBlobGet', id, i);
      if (i === 0 && typeof reply.total === 'number') total = Math.max(1, reply.total);
      const data = reply.data;
      if (!(data instanceof Uint8Array)) throw new Error('malformed data');
      pieces.push(this.crypto.decryptMediaChunk(ref.key, i, data));
      progress(i + 1, total);
    }
    check(signal);
    return this.objectUrl(new Blob(pieces as BlobPart[], { type: ref.mime }));
  }
}
