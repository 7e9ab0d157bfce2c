import { createEffect, createSignal, For, on, Show, type JSX } from 'solid-js';
import { state, setState } from '../../app/state';
import { openChat } from '../../app/chats';
import { acceptRequest, deleteChat, retrySending, sendMessage, typing } from '../../app/conversation';
import { formatDate, translate } from '../../i18n';
import { wideScreen } from './wide';
import type { Chat, Message } from '../../app/types';

function readBy(chat: Chat, message: Message): boolean {
  return Object.values(chat.readUpTo ?? {}).some((t) => t >= message.sentAt);
}

function Delivery(props: { chat: Chat; message: Message }): JSX.Element {
  const d = () => props.message.delivery;
  return (
    <Show
      when={d() !== 'failed'}
      fallback={
        <button type="button" class="retry" onClick={retrySending}>
          {translate('tapToRetry')}
        </button>
      }
    >
      <span class="delivery">
        {readBy(props.chat, props.message) ? translate('read') : d() === 'sending' ? translate('sending') : d() === 'sent' ? translate('sent') : ''}
      </span>
    </Show>
  );
}

function Bubble(props: { chat: Chat; message: Message }): JSX.Element {
  const m = () => props.message;
  return (
    <Show
      when={!m().notice}
      fallback={<li class="notice">{translate(m().notice!.key, m().notice!.vars)}</li>}
    >
      <li class="bubble" classList={{ mine: m().mine }}>
        <Show when={!m().mine && props.chat.group}>
          <span class="sender">{m().from}</span>
        </Show>
        <span class="bubble-text">{m().text}</span>
        <span class="meta">
          <time dateTime={new Date(m().sentAt).toISOString()}>{formatDate(m().sentAt, { hour: '2-digit', minute: '2-digit' })}</time>
          <Show when={m().edited}>
            <span> · {translate('edited')}</span>
          </Show>
          <Show when={m().mine && m().delivery}>
            {' · '}
            <Delivery chat={props.chat} message={m()} />
          </Show>
        </span>
      </li>
    </Show>
  );
}

export function Conversation(props: { id: string }): JSX.Element {
  const chat = () => state.chats[props.id];
  let log!: HTMLOListElement;
  let box!: HTMLTextAreaElement;
  const [sending, setSending] = createSignal(false);
  createEffect(
    on(
      () => chat()?.messages.length,
      () => queueMicrotask(() => log && (log.scrollTop = log.scrollHeight)),
    ),
  );
  // On a wide screen the composer takes the typing as soon as a chat opens.
  createEffect(
    on(
      () => props.id,
      () => queueMicrotask(() => wideScreen() && box?.focus()),
    ),
  );
  const submit = async () => {
    if (sending()) return;
    setSending(true);
    try {
      if (await sendMessage(state.draft)) setState('draft', '');
    } finally {
      setSending(false);
      box?.focus();
    }
  };
  const typingNames = () =>
    Object.entries(chat()?.typing ?? {})
      .filter(([, t]) => Date.now() - t < 8000)
      .map(([n]) => n);
  return (
    <Show when={chat()}>
      {(c) => (
        <section class="pane chat-pane" aria-label={c().title}>
          <header class="pane-head">
            <button type="button" class="icon back" aria-label={translate('back')} onClick={() => openChat(null)}>
              ‹
            </button>
            <div class="chat-head">
              <h1 class="chat-name">{c().title}</h1>
              <span class="fine">
                {typingNames().length ? translate('someoneTyping', { name: typingNames()[0] }) : translate('e2e')}
              </span>
            </div>
          </header>
          <Show when={c().request}>
            <div class="request-banner" role="region" aria-label={translate('requestTitle', { name: c().title })}>
              <h2 class="step-title">{translate('requestTitle', { name: c().title })}</h2>
              <p>{translate('requestBody')}</p>
              <div class="row">
                <button type="button" class="secondary" onClick={() => void deleteChat(c().id)}>
                  {translate('block')}
                </button>
                <button type="button" class="primary" onClick={() => void acceptRequest(c().id)}>
                  {translate('accept')}
                </button>
              </div>
            </div>
          </Show>
          <ol class="messages" ref={log} role="log" aria-live="polite" aria-label={translate('chats')}>
            <For each={c().messages}>{(m) => <Bubble chat={c()} message={m} />}</For>
          </ol>
          <form
            class="composer"
            onSubmit={(e) => {
              e.preventDefault();
              void submit();
            }}
          >
            <textarea
              ref={box}
              rows={1}
              aria-label={translate('message')}
              placeholder={translate('message')}
              disabled={c().closed}
              value={state.draft}
              onInput={(e) => {
                setState('draft', e.currentTarget.value);
                typing();
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
                  e.preventDefault();
                  void submit();
                }
              }}
            />
            <button type="submit" class="primary send" disabled={!state.draft.trim() || c().closed}>
              {translate('send')}
            </button>
          </form>
        </section>
      )}
    </Show>
  );
}
