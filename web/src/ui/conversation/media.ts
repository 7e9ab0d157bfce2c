// Attachments in bubbles. Fetching and decrypting media goes through the blob transfer; until
// the application offers one, `fetchMedia` has none to call and the views show their covers.
import type { Attachment } from '../../app/types';

export const AUTO_PHOTO_BYTES = 3145728;

export function loadsAtOnce(a: Attachment): boolean {
  return a.kind === 'photo' && a.size <= AUTO_PHOTO_BYTES;
}

export type MediaFetch = (a: Attachment) => Promise<Blob>;

let fetcher: MediaFetch | null = null;

/** Installed by the media transfer when it starts. */
export function setMediaFetch(f: MediaFetch | null): void {
  fetcher = f;
}

const cache = new Map<string, Promise<string>>();

/** An object URL for the attachment's plaintext, cached per blob for the page's life. */
export function mediaUrl(a: Attachment): Promise<string> | null {
  if (!fetcher) return null;
  const id = a.blob;
  let p = cache.get(id);
  if (!p) {
    p = fetcher(a).then((b) => URL.createObjectURL(b));
    p.catch(() => cache.delete(id));
    cache.set(id, p);
  }
  return p;
}
