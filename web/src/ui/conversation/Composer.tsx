// The composer: the reply or edit bar, the text area (Enter sends, Shift+Enter breaks the
// line, Escape drops the reply or edit) and the send or save button.
import { createEffect, createSignal, on, Show, type JSX } from 'solid-js';
import { state, setState } from '../../app/state';
import { editMessage, sendMessage, typing } from '../../app/conversation';
import { translate } from '../../i18n';
import { summary } from '../chats/format';
import { CheckIcon, CloseIcon, SendIcon } from '../icons';
import { wideScreen } from '../shell/wide';
import { clearTargets, editTarget, replyTarget, setEditTarget, setReplyTarget } from './targets';
import type { Chat } from '../../app/types';

export function Composer(props: { chat: Chat }): JSX.Element {
  let box!: HTMLTextAreaElement;
  const [text, setText] = createSignal('');
  // A waiting draft (the problem report) becomes the text.
  createEffect(() => {
    if (state.draft) {
      setText(state.draft);
      setState('draft', '');
      queueMicrotask(() => box?.focus());
    }
  });
  createEffect(
    on(
      () => props.chat.id,
      () => queueMicrotask(() => wideScreen() && box?.focus()),
    ),
  );
  createEffect(
    on(editTarget, (m, prev) => {
      if (m) {
        setText(m.text);
        queueMicrotask(() => box?.focus());
      } else if (prev) setText('');
    }),
  );
  // Sends run one after another, so quick messages keep their order and none is dropped.
  let sending: Promise<unknown> = Promise.resolve();
  const submit = async () => {
    const edit = editTarget();
    if (edit) {
      const value = text();
      setEditTarget(null);
      await editMessage(props.chat.id, edit.id, value);
      setText('');
      box?.focus();
      return;
    }
    if (!text().trim()) return;
    const value = text();
    const reply = replyTarget();
    setText('');
    setReplyTarget(null);
    box?.focus();
    sending = sending.then(async () => {
      if (!(await sendMessage(value, reply?.id ?? null)) && !text()) setText(value);
    });
    await sending;
  };
  const target = () => editTarget() ?? replyTarget();
  return (
    <form
      class="composer"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <Show when={target()}>
        {(t) => (
          <div class="composer-target" role="status">
            <span class="target-bar" aria-hidden="true" />
            <span class="target-text">
              <span class="target-title">
                {editTarget() ? translate('editing') : translate('replyTo', { name: t().mine ? translate('youShort') : '@' + t().from })}
              </span>
              <span class="target-summary">{summary(t())}</span>
            </span>
            <button type="button" class="icon small" aria-label={translate('cancel')} onClick={() => (clearTargets(), box.focus())}>
              <CloseIcon />
            </button>
          </div>
        )}
      </Show>
      <div class="composer-row">
        <textarea
          ref={box}
          rows={1}
          aria-label={translate('message')}
          placeholder={translate('message')}
          value={text()}
          onInput={(e) => {
            setText(e.currentTarget.value);
            e.currentTarget.style.height = 'auto';
            e.currentTarget.style.height = e.currentTarget.scrollHeight + 'px';
            if (e.currentTarget.value.trim()) typing();
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
              e.preventDefault();
              void submit();
            } else if (e.key === 'Escape' && target()) {
              e.preventDefault();
              clearTargets();
            }
          }}
        />
        <button
          type="submit"
          class="primary send"
          aria-label={editTarget() ? translate('save') : translate('send')}
          disabled={!text().trim() && !editTarget()}
        >
          {editTarget() ? <CheckIcon /> : <SendIcon />}
        </button>
      </div>
    </form>
  );
}
