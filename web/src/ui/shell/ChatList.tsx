import { createSignal, For, onMount, Show, type JSX } from 'solid-js';
import { wideScreen } from './wide';
import { state } from '../../app/state';
import { openChat } from '../../app/chats';
import { startChat } from '../../app/conversation';
import { translate } from '../../i18n';
import { ErrorLine } from '../ErrorLine';
import { WordMark } from '../Root';
import type { Chat } from '../../app/types';

function preview(chat: Chat): string {
  const last = [...chat.messages].reverse().find((m) => !m.notice);
  if (!last) return '';
  return (last.mine ? translate('you') : '') + last.text;
}

function Row(props: { chat: Chat }): JSX.Element {
  return (
    <li>
      <button
        type="button"
        class="chat-row"
        classList={{ on: state.active === props.chat.id }}
        aria-current={state.active === props.chat.id ? 'true' : undefined}
        onClick={() => openChat(props.chat.id)}
      >
        <span class="avatar" aria-hidden="true">
          {props.chat.title.slice(0, 1).toUpperCase()}
        </span>
        <span class="chat-row-text">
          <span class="chat-title">{props.chat.title}</span>
          <span class="chat-preview">{preview(props.chat)}</span>
        </span>
        <Show when={props.chat.unread > 0}>
          <span class="unread">{props.chat.unread}</span>
        </Show>
      </button>
    </li>
  );
}

export function ChatList(): JSX.Element {
  const [name, setName] = createSignal('');
  const chats = () => state.order.map((id) => state.chats[id]).filter((c): c is Chat => !!c);
  const requests = () => chats().filter((c) => c.request);
  const accepted = () => chats().filter((c) => !c.request);
  let field!: HTMLInputElement;
  onMount(() => {
    if (wideScreen() && !state.active) field.focus();
  });
  return (
    <section class="pane list-pane">
      <header class="pane-head">
        <WordMark size="small" />
        <span class="me">@{state.me}</span>
        <span class="status" classList={{ online: state.status === 'online' }}>
          {translate(state.status)}
        </span>
      </header>
      <form
        class="start-chat"
        onSubmit={(e) => {
          e.preventDefault();
          const value = name();
          void startChat(value).then(() => {
            if (!state.error) setName('');
          });
        }}
      >
        <label class="field">
          <span class="field-label">{translate('startChatLabel')}</span>
          <span class="field-frame">
            <span class="field-prefix" aria-hidden="true">
              @
            </span>
            <input
              ref={field}
              value={name()}
              onInput={(e) => setName(e.currentTarget.value)}
              placeholder={translate('username')}
              autocomplete="off"
              autocapitalize="off"
              spellcheck={false}
            />
          </span>
        </label>
      </form>
      <ErrorLine />
      <Show when={chats().length === 0}>
        <p class="fine">{translate('noChats')}</p>
      </Show>
      <Show when={requests().length > 0}>
        <h2 class="list-head">{translate('requests')}</h2>
        <ul class="chat-list" aria-label={translate('requests')}>
          <For each={requests()}>{(chat) => <Row chat={chat} />}</For>
        </ul>
      </Show>
      <Show when={accepted().length > 0}>
        <h2 class="list-head">{translate('chats')}</h2>
        <ul class="chat-list" aria-label={translate('chats')}>
          <For each={accepted()}>{(chat) => <Row chat={chat} />}</For>
        </ul>
      </Show>
    </section>
  );
}
