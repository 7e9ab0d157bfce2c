// Attachments in bubbles. Fetching and decrypting goes through the page's blob transfer, which
// keeps one download per blob for the page's life; a bubble only follows its progress, can stop
// waiting, and tries again after a failure.
import { createSignal, onCleanup, type Accessor } from 'solid-js';
import { mediaBlobs } from '../../app/attachments';
import type { Attachment } from '../../app/types';
import type { DownloadOptions, MediaReference } from '../../net/blobs';

export const AUTO_PHOTO_BYTES = 3145728;

export function loadsAtOnce(a: Attachment): boolean {
  return a.kind === 'photo' && a.size <= AUTO_PHOTO_BYTES;
}

/** Resolves to a local object URL of the attachment's plaintext. */
export type MediaFetch = (a: Attachment, options: DownloadOptions) => Promise<string>;

export function referenceOf(a: Attachment): MediaReference {
  return {
    blob: a.blob, key: a.key, mime: a.mime, width: a.width ?? 0, height: a.height ?? 0,
    durationMs: a.durationMs ?? 0, size: a.size, preview: a.preview ?? new Uint8Array(0),
  };
}

const fromApp: MediaFetch = (a, options) => mediaBlobs().download(referenceOf(a), options);
let fetcher: MediaFetch = fromApp;

/** Replaces the transfer (tests); null restores the application's. */
export function setMediaFetch(f: MediaFetch | null): void {
  fetcher = f ?? fromApp;
}

export type LoadPhase = 'idle' | 'loading' | 'ready' | 'failed';

export interface MediaLoad {
  phase: Accessor<LoadPhase>;
  /** Whole percent of the chunks fetched while loading. */
  percent: Accessor<number>;
  url: Accessor<string | null>;
  /** Starts (or after a failure restarts) fetching; resolves to the URL or null. */
  load(): Promise<string | null>;
  /** Stops waiting; the shared transfer ends once no view waits for it. */
  cancel(): void;
}

/** One view's hold on an attachment's download, released when the view goes away. */
export function createMediaLoad(attachment: () => Attachment): MediaLoad {
  const [phase, setPhase] = createSignal<LoadPhase>('idle');
  const [percent, setPercent] = createSignal(0);
  const [url, setUrl] = createSignal<string | null>(null);
  let stop: AbortController | null = null;
  let pending: Promise<string | null> | null = null;
  const cancel = () => {
    if (phase() !== 'loading') return;
    stop?.abort();
    stop = null;
    pending = null;
    setPhase('idle');
  };
  const load = (): Promise<string | null> => {
    const ready = url();
    if (ready) return Promise.resolve(ready);
    if (pending) return pending;
    const mine = new AbortController();
    stop = mine;
    setPercent(0);
    setPhase('loading');
    const onProgress = (done: number, total: number) => !mine.signal.aborted && setPercent(Math.floor((done / Math.max(1, total)) * 100));
    const run = fetcher(attachment(), { onProgress, signal: mine.signal }).then(
      (u) => {
        if (mine.signal.aborted) return null;
        setUrl(u);
        setPhase('ready');
        return u;
      },
      () => {
        if (!mine.signal.aborted) setPhase('failed');
        return null;
      },
    );
    pending = run.finally(() => {
      if (stop === mine) {
        stop = null;
        pending = null;
      }
    });
    return pending;
  };
  onCleanup(() => stop?.abort());
  return { phase, percent, url, load, cancel };
}

/** Saves fetched bytes under the file's name through the browser's download. */
export function saveAs(url: string, name: string): void {
  const link = document.createElement('a');
  link.href = url;
  link.download = name || 'file';
  link.rel = 'noopener';
  document.body.append(link);
  link.click();
  link.remove();
}
