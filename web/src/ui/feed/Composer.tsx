// The feed composer: text with the remaining count, photos or a video with previews, the 18+
// mark, the audience (everyone or the own circle) for top-level posts, and the post button.
import { createSignal, For, onCleanup, onMount, Show, type JSX } from 'solid-js';
import { translate } from '../../i18n';
import { state } from '../../app/state';
import { publishPost, remaining } from '../../app/social/publish';
import { MAX_PHOTOS, createDraft } from './draft';

export interface ComposerProps {
  placeholder?: string;
  replyTo?: string;
  quoteOf?: string;
  autofocus?: boolean;
  onPosted?: () => void;
}

export function Composer(props: ComposerProps): JSX.Element {
  const draft = createDraft();
  const { d } = draft;
  const [text, setText] = createSignal('');
  const [sensitive, setSensitive] = createSignal(false);
  const [circle, setCircle] = createSignal(false);
  const [posting, setPosting] = createSignal(false);
  let input!: HTMLTextAreaElement;
  let picker!: HTMLInputElement;
  const topLevel = () => !props.replyTo && !props.quoteOf;
  const left = () => remaining(text());
  const busy = () => posting() || d.busy;
  const canPost = () => !busy() && left() >= 0 && (text().trim() !== '' || d.items.length > 0) && state.phase === 'ready';
  const attachBlocked = () => busy() || d.items.some((i) => i.kind === 'video') || d.items.length >= MAX_PHOTOS;
  onMount(() => props.autofocus && input.focus());
  onCleanup(() => draft.release());

  async function post(): Promise<void> {
    if (!canPost()) return;
    setPosting(true);
    try {
      const media = await draft.upload();
      await publishPost({
        text: text(),
        media,
        sensitive: sensitive() && media.length > 0,
        circle: topLevel() && circle(),
        replyTo: props.replyTo,
        quoteOf: props.quoteOf,
      });
      draft.release();
      setText('');
      setSensitive(false);
      draft.setD('status', null);
      props.onPosted?.();
    } catch (error) {
      const banned = (error as { kind?: unknown })?.kind === 'banned';
      if (!banned) console.warn('post not published', error);
      draft.setD('status', { key: banned ? 'banned' : 'postFailed', error: true });
    } finally {
      setPosting(false);
    }
  }

  return (
    <form class="composer-card" onSubmit={(e) => (e.preventDefault(), void post())}>
      <textarea
        ref={input}
        class="composer-text"
        rows={props.replyTo ? 2 : 3}
        placeholder={props.placeholder ?? translate('whatsNew')}
        aria-label={props.placeholder ?? translate('whatsNew')}
        value={text()}
        onInput={(e) => setText(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            void post();
          }
        }}
      />
      <Show when={d.items.length > 0}>
        <div class="composer-media">
          <For each={d.items}>
            {(item, i) => (
              <div class="composer-thumb">
                {item.kind === 'video' ? <video src={item.prepared.local} muted /> : <img src={item.prepared.local} alt="" />}
                <button type="button" class="icon thumb-remove" aria-label={translate('remove')} disabled={busy()} onClick={() => draft.remove(i())}>
                  ×
                </button>
              </div>
            )}
          </For>
        </div>
        <label class="check">
          <input type="checkbox" checked={sensitive()} onChange={(e) => setSensitive(e.currentTarget.checked)} />
          <span>{translate('markSensitive')}</span>
        </label>
      </Show>
      <div class="composer-row">
        <input
          ref={picker}
          type="file"
          accept="image/*,video/*"
          multiple
          hidden
          onChange={(e) => {
            const files = Array.from(e.currentTarget.files ?? []);
            e.currentTarget.value = '';
            if (files.length) void draft.pick(files);
          }}
        />
        <button type="button" class="ghost attach-button" disabled={attachBlocked()} onClick={() => picker.click()}>
          {translate('attach')}
        </button>
        <Show when={topLevel()}>
          <div class="audience" role="group" aria-label={translate('audience')}>
            <button type="button" class="chip" aria-pressed={!circle()} title={translate('everyoneHint')} onClick={() => setCircle(false)}>
              {translate('audienceEveryone')}
            </button>
            <button type="button" class="chip" aria-pressed={circle()} title={translate('circleHint')} onClick={() => setCircle(true)}>
              {translate('audienceCircle')}
            </button>
          </div>
        </Show>
        <span class="composer-left" classList={{ near: left() < 20, over: left() < 0 }} aria-live="polite">
          {left()}
        </span>
        <button type="submit" class="primary" disabled={!canPost()}>
          {posting() ? translate('posting') : translate('post')}
        </button>
      </div>
      <Show when={d.status}>
        {(s) => (
          <p class="composer-status" classList={{ error: !!s().error }} role={s().error ? 'alert' : 'status'}>
            {translate(s().key, s().vars)}
          </p>
        )}
      </Show>
    </form>
  );
}
