// The chat list: the search-or-start field, the filter chips, requests first, the chats in
// their order, the offer to start a chat with a typed username and the messages found.
import { createSignal, For, onMount, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { openChat } from '../../app/chats';
import { startChat } from '../../app/conversation';
import { translate } from '../../i18n';
import { ErrorLine } from '../ErrorLine';
import { wideScreen } from '../shell/wide';
import { railLabelled } from '../shell/layout';
import { setJumpTarget } from '../conversation/targets';
import { Avatar } from './Avatar';
import { GearIcon, NewGroupIcon } from '../icons';
import { openSettings } from '../shell/views';
import { Tip } from './Tip';
import { displayTitle, lastLine, listTime, summary } from './format';
import { listed, normaliseQuery, offerChat, searchMessages, type Filter, type Found } from './search';
import type { Chat } from '../../app/types';

function Row(props: { chat: Chat; index: number }): JSX.Element {
  const last = () => props.chat.messages[props.chat.messages.length - 1];
  return (
    <li style={{ 'animation-delay': Math.min(props.index, 12) * 45 + 'ms' }} class="row-in">
      <button
        type="button"
        class="chat-row"
        classList={{ on: state.active === props.chat.id, request: props.chat.request }}
        aria-current={state.active === props.chat.id ? 'true' : undefined}
        onClick={() => openChat(props.chat.id)}
      >
        <Avatar chat={props.chat} />
        <span class="chat-row-text">
          <span class="chat-row-top">
            <span class="chat-title">{displayTitle(props.chat)}</span>
            <Show when={last()}>
              {(m) => (
                <time class="list-time" classList={{ 'has-unread': props.chat.unread > 0 }} dateTime={new Date(m().sentAt).toISOString()}>
                  {listTime(m().sentAt)}
                </time>
              )}
            </Show>
          </span>
          <span class="chat-row-bottom">
            <span class="chat-preview">{lastLine(props.chat)}</span>
            <Show when={props.chat.unread > 0}>
              <span class="unread">{props.chat.unread}</span>
            </Show>
          </span>
        </span>
      </button>
    </li>
  );
}

function Result(props: { found: Found; onOpen: () => void }): JSX.Element {
  const f = () => props.found;
  return (
    <li>
      <button type="button" class="chat-row" onClick={props.onOpen}>
        <Avatar chat={f().chat} />
        <span class="chat-row-text">
          <span class="chat-row-top">
            <span class="chat-title">{displayTitle(f().chat)}</span>
            <time class="list-time">{listTime(f().message.sentAt)}</time>
          </span>
          <span class="chat-preview">
            {(f().message.mine ? translate('you') : f().chat.group ? f().message.from + ': ' : '') + summary(f().message)}
          </span>
        </span>
      </button>
    </li>
  );
}

const FILTERS: { id: Filter; key: 'filterAll' | 'filterUnread' | 'filterGroups' }[] = [
  { id: 'all', key: 'filterAll' },
  { id: 'unread', key: 'filterUnread' },
  { id: 'groups', key: 'filterGroups' },
];

export function ChatList(props: { onNewGroup?: () => void }): JSX.Element {
  const [text, setText] = createSignal('');
  const [filter, setFilter] = createSignal<Filter>('all');
  const query = () => normaliseQuery(text());
  const chats = () => state.order.map((id) => state.chats[id]).filter((c): c is Chat => !!c);
  const lists = () => listed(chats(), filter(), query());
  const offer = () => offerChat(chats(), query(), state.me);
  const found = () => searchMessages(chats(), query());
  let field!: HTMLInputElement;
  onMount(() => {
    if (wideScreen() && !state.active) field.focus();
  });
  const start = (name: string) =>
    void startChat(name).then(() => {
      if (!state.error) setText('');
    });
  return (
    <section class="pane list-pane" aria-label={translate('chats')}>
      <header class="pane-head list-head-bar">
        <h1 class="list-title">{translate('chats')}</h1>
        <span class="me">{railLabelled() ? '' : '@' + state.me}</span>
        <button type="button" class="icon list-settings" aria-label={translate('settings')} title={translate('settings')} aria-haspopup="dialog" onClick={openSettings}>
          <GearIcon />
        </button>
        <Show when={props.onNewGroup}>
          <button type="button" class="icon" aria-label={translate('newGroup')} title={translate('newGroup')} onClick={() => props.onNewGroup?.()}>
            <NewGroupIcon />
          </button>
        </Show>
      </header>
      <form
        class="start-chat"
        role="search"
        onSubmit={(e) => {
          e.preventDefault();
          start(text());
        }}
      >
        <label class="field">
          <span class="field-label sr-only">{translate('startChatLabel')}</span>
          <span class="field-frame">
            <span class="field-prefix" aria-hidden="true">
              @
            </span>
            <input
              ref={field}
              value={text()}
              onInput={(e) => setText(e.currentTarget.value)}
              placeholder={translate('searchChats')}
              autocomplete="off"
              autocapitalize="off"
              spellcheck={false}
            />
          </span>
        </label>
      </form>
      <div class="chips" role="radiogroup" aria-label={translate('chats')}>
        <For each={FILTERS}>
          {(f) => (
            <button type="button" role="radio" class="chip" aria-checked={filter() === f.id} onClick={() => setFilter(f.id)}>
              {translate(f.key)}
            </button>
          )}
        </For>
      </div>
      <Show when={!state.active}>
        <ErrorLine />
      </Show>
      <div class="list-scroll">
        <Tip />
        <Show when={lists().requests.length > 0}>
          <h2 class="list-head">{translate('requests')}</h2>
          <ul class="chat-list" aria-label={translate('requests')}>
            <For each={lists().requests}>{(chat, i) => <Row chat={chat} index={i()} />}</For>
          </ul>
          <h2 class="list-head">{translate('chats')}</h2>
        </Show>
        <Show when={lists().others.length > 0}>
          <ul class="chat-list" aria-label={translate('chats')}>
            <For each={lists().others}>{(chat, i) => <Row chat={chat} index={i()} />}</For>
          </ul>
        </Show>
        <Show when={lists().others.length === 0 && !query()}>
          <p class="fine empty-list">{translate(filter() === 'all' ? 'noChats' : 'nothingHere')}</p>
        </Show>
        <Show when={offer()}>
          {(name) => (
            <ul class="chat-list">
              <li>
                <button type="button" class="chat-row start-row" onClick={() => start(name())}>
                  <span class="avatar" aria-hidden="true">
                    ＋
                  </span>
                  <span class="chat-title">{translate('startChatWith', { name: name() })}</span>
                </button>
              </li>
            </ul>
          )}
        </Show>
        <Show when={found().length > 0}>
          <h2 class="list-head">{translate('messagesFound')}</h2>
          <ul class="chat-list" aria-label={translate('messagesFound')}>
            <For each={found()}>
              {(f) => (
                <Result
                  found={f}
                  onOpen={() => {
                    setText('');
                    openChat(f.chat.id);
                    setJumpTarget(f.message.id);
                  }}
                />
              )}
            </For>
          </ul>
        </Show>
      </div>
    </section>
  );
}
