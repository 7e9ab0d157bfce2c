// Profile pictures and banners in full: downloaded once shown (the blob transfer keeps one
// local URL per blob), the preview standing in meanwhile.
import { createResource, type Accessor } from 'solid-js';
import { mediaBlobs } from '../../app/attachments';
import type { FeedMedia } from '../../app/social/state';
import { previewUrl } from '../feed/Media';

/** The full picture's local URL once fetched; undefined meanwhile or when it cannot be had. */
export function fullImage(media: Accessor<FeedMedia | undefined>): Accessor<string | undefined> {
  const [url] = createResource(media, (m) => mediaBlobs().download(m).catch(() => ''));
  return () => (url.state === 'ready' ? url() || undefined : undefined);
}

/** What to show for a picture: the full one once fetched, its small preview until then. */
export function shownImage(media: Accessor<FeedMedia | undefined>): Accessor<string | undefined> {
  const full = fullImage(media);
  return () => {
    const m = media();
    return m ? full() ?? previewUrl(m) : undefined;
  };
}
