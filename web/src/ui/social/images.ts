// Profile pictures and banners: the small preview at once from the signed profile, the full
// image once downloaded (the blob transfer's own cache keeps one per blob).
import { createResource, type Accessor } from 'solid-js';
import { mediaBlobs } from '../../app/attachments';
import type { MediaSpec } from '../../core/types';

const previews = new Map<string, string>();

/** One object URL per blob's preview, kept for the page's life; "" when there is none. */
export function previewUrl(media: MediaSpec | undefined): string {
  if (!media?.preview?.length) return '';
  let url = previews.get(media.blob);
  if (!url) {
    url = URL.createObjectURL(new Blob([media.preview as BlobPart], { type: 'image/jpeg' }));
    previews.set(media.blob, url);
  }
  return url;
}

/** The full picture's local URL once fetched; undefined meanwhile or when it cannot be had. */
export function fullImage(media: Accessor<MediaSpec | undefined>): Accessor<string | undefined> {
  const [url] = createResource(media, (m) => mediaBlobs().download(m).catch(() => ''));
  return () => (url.state === 'ready' ? url() || undefined : undefined);
}
