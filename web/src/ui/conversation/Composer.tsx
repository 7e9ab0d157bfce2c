// The composer: the reply or edit bar, the status line of attachments, the attach button, the
// text area (each chat's text kept as its draft; Enter sends, Shift+Enter breaks the line,
// Escape drops the reply or edit) and the send or save button, or the microphone while the
// text is blank; while recording, the elapsed time and level with cancel and send.
import { createEffect, createSignal, on, onCleanup, Show, untrack, type JSX } from 'solid-js';
import { state, setState } from '../../app/state';
import { editMessage, isSupportChat, MESSAGE_MAX, sendMessage, typing } from '../../app/conversation';
import { draftOf, dropDraft, flushDrafts, keepDraft } from '../../app/drafts';
import { sendFiles, sendVoice, uploads, uploadsOf } from '../../app/attachments';
import { recordVoice, type VoiceRecorder } from '../../media/prepare';
import { translate, type MessageKey } from '../../i18n';
import { durationText, summary } from '../chats/format';
import { AttachIcon, CheckIcon, CloseIcon, MicIcon, SendIcon, TrashIcon } from '../icons';
import { wideScreen } from '../shell/wide';
import { limitTo } from '../limit';
import { dropRipple } from '../../bg/liquid';
import { uploadStatus } from './UploadBubble';
import { clearTargets, editTarget, replyTarget, setEditTarget, setReplyTarget } from './targets';
import type { Chat } from '../../app/types';

export function Composer(props: { chat: Chat }): JSX.Element {
  let box!: HTMLTextAreaElement;
  const [text, setText] = createSignal('');
  // The field grows with its lines, also when a draft puts several back.
  const fit = () => {
    if (!box) return;
    box.style.height = 'auto';
    box.style.height = box.scrollHeight + 'px';
  };
  const show = (value: string) => {
    setText(value);
    queueMicrotask(fit);
  };
  // Each chat's text is its draft: what the field holds when the chat shows, kept as it is
  // typed. An edit borrows the field and leaves the draft as it was.
  createEffect(
    on(
      () => props.chat.id,
      (id, left) => {
        if (left !== undefined) {
          flushDrafts();
          // A recording belongs to the chat it was started in: leaving that chat drops it, as
          // closing the conversation does, rather than sending it to the chat opened next.
          cancelRecording();
        }
        show(draftOf(id));
        queueMicrotask(() => wideScreen() && box?.focus());
      },
    ),
  );
  onCleanup(() => flushDrafts());
  // The problem report's opening words, waiting for the support chat, take the place of
  // whatever that chat's draft was.
  createEffect(() => {
    const waiting = state.draft;
    if (!waiting || !isSupportChat(props.chat)) return;
    untrack(() => {
      setState('draft', '');
      setEditTarget(null);
      keepDraft(props.chat.id, waiting);
      show(waiting);
      queueMicrotask(() => box?.focus());
    });
  });
  createEffect(
    on(editTarget, (m, prev) => {
      if (m) {
        show(m.text);
        queueMicrotask(() => box?.focus());
      } else if (prev) show(draftOf(props.chat.id));
    }),
  );
  // Sends run one after another, so quick messages keep their order and none is dropped.
  let sending: Promise<unknown> = Promise.resolve();
  const submit = async () => {
    const edit = editTarget();
    if (edit) {
      const value = text();
      // Ending the edit puts the chat's draft back in the field.
      setEditTarget(null);
      await editMessage(props.chat.id, edit.id, value);
      box?.focus();
      return;
    }
    if (!text().trim()) return;
    // Before the field empties and the microphone takes the send button's place.
    rippleBesideSend();
    const value = text();
    const reply = replyTarget();
    const chatId = props.chat.id;
    show('');
    dropDraft(chatId);
    setReplyTarget(null);
    box?.focus();
    sending = sending.then(async () => {
      let refused: boolean;
      try {
        // To the chat it was typed in, even when another one opened while earlier sends ran.
        refused = !(await sendMessage(value, reply?.id ?? null, null, chatId));
      } catch (error) {
        // The core or the store failed this one; the chain goes on, so later messages still leave.
        console.warn('message not sent', error);
        return;
      }
      // Refused (a closed chat): the text comes back as the draft unless new text was typed.
      if (!refused || draftOf(chatId)) return;
      keepDraft(chatId, value);
      if (props.chat.id === chatId && !text()) show(value);
    });
    await sending;
  };
  const target = () => editTarget() ?? replyTarget();
  let form!: HTMLFormElement;
  // A drop on the background just left of the send button, as the message leaves.
  const rippleBesideSend = () => {
    const button = form?.querySelector('button.send[type="submit"]');
    if (!button) return;
    const r = button.getBoundingClientRect();
    dropRipple(r.left - r.width / 2, r.top + r.height / 2);
  };

  // Attachments: the upload the status line follows, with its place among the picked files.
  let picker!: HTMLInputElement;
  const [current, setCurrent] = createSignal<{ id: string; n: number; count: number } | null>(null);
  const [problem, setProblem] = createSignal<MessageKey | null>(null);
  const uploading = () => uploadsOf(props.chat.id).some((u) => u.phase !== 'failed');
  const pick = async (files: File[]) => {
    if (files.length === 0) return;
    setProblem(null);
    const single = files.length === 1;
    const caption = single ? text() : '';
    if (single) {
      show('');
      dropDraft(props.chat.id);
    }
    const reply = replyTarget();
    setReplyTarget(null);
    await sendFiles(files, caption, reply?.id ?? null, (i, id) => setCurrent({ id, n: i + 1, count: files.length }));
  };

  // Voice: the recorder while recording, its elapsed time and level sampled for the bar.
  const [recorder, setRecorder] = createSignal<VoiceRecorder | null>(null);
  const [elapsed, setElapsed] = createSignal(0);
  const [level, setLevel] = createSignal(0);
  let meter: ReturnType<typeof setInterval> | undefined;
  const stopMeter = () => {
    clearInterval(meter);
    meter = undefined;
    setRecorder(null);
  };
  const startRecording = async () => {
    if (recorder()) return;
    setProblem(null);
    setCurrent(null);
    try {
      const r = await recordVoice(() => void finishRecording());
      setRecorder(r);
      setElapsed(0);
      setLevel(0);
      meter = setInterval(() => {
        setElapsed(r.elapsed());
        setLevel(r.level());
      }, 100);
    } catch {
      setProblem('micBlocked');
    }
  };
  const cancelRecording = () => {
    const r = recorder();
    stopMeter();
    r?.cancel();
  };
  const finishRecording = async () => {
    const r = recorder();
    if (!r) return;
    stopMeter();
    try {
      const voice = await r.stop();
      // Shorter than the least a voice message lasts: dropped without a word.
      if (voice) await sendVoice(voice, (id) => setCurrent({ id, n: 1, count: 1 }), props.chat.id);
    } catch {
      setProblem('fileFailed');
    }
  };
  onCleanup(cancelRecording);

  const status = (): { text: string; error: boolean } | null => {
    const p = problem();
    if (p) return { text: translate(p), error: true };
    const c = current();
    const u = c ? uploads[c.id] : undefined;
    // Another chat's upload goes on where its own messages are, not in this composer.
    if (!c || !u || u.chatId !== props.chat.id) return null;
    return { text: uploadStatus(u, c.n, c.count), error: u.phase === 'failed' };
  };
  return (
    <form
      ref={form}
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
      <Show when={status()}>
        {(st) => (
          <p class="composer-status" classList={{ error: st().error }} role="status">
            {st().text}
          </p>
        )}
      </Show>
      <Show
        when={!recorder()}
        fallback={
          <div class="composer-row recording">
            <button type="button" class="icon" aria-label={translate('cancel')} onClick={cancelRecording}>
              <TrashIcon />
            </button>
            <div class="record-bar" role="timer" aria-label={translate('recordVoice')}>
              <span class="record-dot" aria-hidden="true" />
              <span class="record-time">{durationText(elapsed())}</span>
              <span class="record-level" aria-hidden="true">
                <span style={{ transform: `scaleX(${0.08 + 0.92 * level()})` }} />
              </span>
            </div>
            <button type="button" class="primary send" aria-label={translate('send')} onClick={() => void finishRecording()}>
              <SendIcon />
            </button>
          </div>
        }
      >
      <div class="composer-row">
        <input
          ref={picker}
          type="file"
          multiple
          hidden
          tabIndex={-1}
          onChange={(e) => {
            const files = Array.from(e.currentTarget.files ?? []);
            e.currentTarget.value = '';
            void pick(files);
          }}
        />
        <button
          type="button"
          class="icon attach"
          aria-label={translate('attachFile')}
          disabled={uploading() || !!editTarget()}
          onClick={() => picker.click()}
        >
          <AttachIcon />
        </button>
        <textarea
          ref={box}
          rows={1}
          aria-label={translate('message')}
          placeholder={translate('message')}
          value={text()}
          {...limitTo(MESSAGE_MAX, (value) => {
            setText(value);
            if (!editTarget()) keepDraft(props.chat.id, value);
            fit();
            if (value.trim()) typing();
          })}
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
        <Show
          when={text().trim() || editTarget()}
          fallback={
            <button type="button" class="primary send mic" aria-label={translate('recordVoice')} disabled={uploading()} onClick={() => void startRecording()}>
              <MicIcon />
            </button>
          }
        >
          <button type="submit" class="primary send" aria-label={editTarget() ? translate('save') : translate('send')}>
            {editTarget() ? <CheckIcon /> : <SendIcon />}
          </button>
        </Show>
      </div>
      </Show>
    </form>
  );
}
