// The media of a post: tiles with the preview until tapped (sensitive media covered first), then
// the full image or an inline video fetched through the blob transfer.
import { createSignal, For, Show, type JSX } from 'solid-js';
import { translate } from '../../i18n';
import { mediaBlobs } from '../../app/attachments';
import type { FeedMedia } from '../../app/social/state';
import { durationText } from '../chats/format';
import { decimalSize } from './text';

// One preview URL per blob, kept for the page's life.
const previews = new Map<string, string>();

/** The preview image of a media item (a small JPEG), when it has one. */
export function previewUrl(m: FeedMedia): string | undefined {
  if (!m.preview.length) return undefined;
  let url = previews.get(m.blob);
  if (!url) {
    url = URL.createObjectURL(new Blob([m.preview as Uint8Array<ArrayBuffer>], { type: 'image/jpeg' }));
    previews.set(m.blob, url);
  }
  return url;
}

export function MediaTile(props: { media: FeedMedia; sensitive: boolean }): JSX.Element {
  const [revealed, setRevealed] = createSignal(!props.sensitive);
  const [loading, setLoading] = createSignal(false);
  const [failed, setFailed] = createSignal(false);
  const [url, setUrl] = createSignal<string | null>(null);
  const m = () => props.media;
  const video = () => m().mime.startsWith('video/');
  const ratio = () => (m().width && m().height ? `${m().width} / ${m().height}` : '4 / 3');
  const tap = (e: MouseEvent) => {
    e.stopPropagation();
    if (!revealed()) return void setRevealed(true);
    if (loading() || url()) return;
    setLoading(true);
    setFailed(false);
    mediaBlobs()
      .download(m())
      .then(setUrl, (error: unknown) => {
        console.warn('media not loaded', error);
        setFailed(true);
      })
      .finally(() => setLoading(false));
  };
  const cover = () => {
    if (!revealed()) return translate('sensitiveTap');
    if (loading()) return translate('loading');
    // A tap tries again.
    if (failed()) return translate('loadFailed');
    if (video()) return '▶ ' + translate('tapToLoadVideo', { time: durationText(m().durationMs), size: decimalSize(m().size) });
    return translate('tapToLoad') + ' · ' + decimalSize(m().size);
  };
  return (
    <div class="media-tile" style={{ 'aspect-ratio': ratio() }} onClick={(e) => e.stopPropagation()}>
      <Show
        when={url()}
        fallback={
          <button type="button" class="media-cover" classList={{ hidden18: !revealed() }} onClick={tap}>
            <Show when={previewUrl(m())}>{(p) => <img class="media-preview" src={p()} alt="" />}</Show>
            <span class="pill">{cover()}</span>
          </button>
        }
      >
        {(u) =>
          video() ? (
            <video src={u()} controls autoplay playsinline aria-label={translate('video')} />
          ) : (
            <img src={u()} alt={translate('photo')} />
          )
        }
      </Show>
    </div>
  );
}

export function MediaGrid(props: { media: FeedMedia[]; sensitive: boolean }): JSX.Element {
  return (
    <Show when={props.media.length > 0}>
      <div class={`media-grid tiles-${Math.min(4, props.media.length)}`}>
        <For each={props.media}>{(m) => <MediaTile media={m} sensitive={props.sensitive} />}</For>
      </div>
    </Show>
  );
}
