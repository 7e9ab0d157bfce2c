import { createSignal, Show, type JSX } from 'solid-js';
import { translate } from '../../i18n';
import { durationText, sizeText } from '../chats/format';
import { loadsAtOnce, mediaUrl } from './media';
import type { Attachment } from '../../app/types';

export function AttachmentView(props: { a: Attachment }): JSX.Element {
  const [url, setUrl] = createSignal<string | null>(null);
  const [loading, setLoading] = createSignal(false);
  const load = () => {
    const p = mediaUrl(props.a);
    if (!p) return;
    setLoading(true);
    p.then(setUrl, () => undefined).finally(() => setLoading(false));
  };
  if (loadsAtOnce(props.a)) load();
  const a = () => props.a;
  const ratio = () => (a().width && a().height ? `${a().width} / ${a().height}` : '4 / 3');
  const pill = () =>
    loading()
      ? translate('loading')
      : a().kind === 'video'
        ? '▶ ' + durationText(a().durationMs ?? 0) + ' · ' + sizeText(a().size)
        : translate('tapToLoad') + ' · ' + sizeText(a().size);
  return (
    <Show
      when={a().kind === 'photo' || a().kind === 'video'}
      fallback={
        <button type="button" class="file-chip" onClick={load} aria-label={(a().name || translate('file')) + ', ' + sizeText(a().size)}>
          <span aria-hidden="true">{a().kind === 'voice' ? '▶' : loading() ? '⏱' : '⤓'}</span>
          <span class="file-name">{a().kind === 'voice' ? translate('voiceMessage') : a().name || translate('file')}</span>
          <span class="fine">{a().kind === 'voice' ? durationText(a().durationMs ?? 0) : sizeText(a().size)}</span>
        </button>
      }
    >
      <div class="media-box" style={{ 'aspect-ratio': ratio() }}>
        <Show
          when={url()}
          fallback={
            <button type="button" class="media-cover" onClick={load}>
              <span class="pill">{pill()}</span>
            </button>
          }
        >
          {(u) =>
            a().kind === 'photo' ? (
              <img src={u()} alt={translate('photo')} loading="lazy" />
            ) : (
              <video src={u()} controls aria-label={translate('video')} />
            )
          }
        </Show>
      </div>
    </Show>
  );
}
