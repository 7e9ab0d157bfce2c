// One message of the conversation: a notice line, or a bubble with its sender, quote,
// attachment, text, time, delivery tick and reactions; its menu by button, right click or a
// long press, and a leftward swipe to reply.
import { For, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { react, retrySending } from '../../app/conversation';
import { translate } from '../../i18n';
import { bubbleTime, summary } from '../chats/format';
import { AttachmentView } from './Attachment';
import { ReplyIcon, SmileIcon } from '../icons';
import { MessageMenu } from './MessageMenu';
import { LONG_PRESS_MS, openMenu, setOpenMenu } from './menu';
import { readByAnyone, type RunMark } from './runs';
import { setEditTarget, setJumpTarget, setReplyTarget } from './targets';
import type { Chat, Message } from '../../app/types';

const CONTENT_ID = /^[0-9a-f]{32}$/;
export const SWIPE_REPLY_PX = 56;
const SWIPE_MAX_PX = 80;

function Tick(props: { chat: Chat; m: Message }): JSX.Element {
  const kind = () =>
    props.m.delivery === 'failed'
      ? 'failed'
      : props.m.delivery === 'sending'
        ? 'sending'
        : readByAnyone(props.chat, props.m, state.receipts)
          ? 'read'
          : 'sent';
  const glyph = () => ({ failed: '!', sending: '·', read: '✓✓', sent: '✓' })[kind()];
  return (
    <>
      <span class="tick" classList={{ [kind()]: true }} title={translate(kind())} aria-hidden="true">
        {glyph()}
      </span>
      <span class="delivery sr-only">{translate(kind())}</span>
    </>
  );
}

function Quote(props: { chat: Chat; id: string }): JSX.Element {
  const quoted = () => props.chat.messages.find((x) => x.id === props.id);
  return (
    <button type="button" class="quote" onClick={() => quoted() && setJumpTarget(props.id)}>
      <Show when={quoted()} fallback={<span class="quote-text">{translate('quoteGone')}</span>}>
        {(q) => (
          <>
            <span class="quote-who">@{q().from || '…'}</span>
            <span class="quote-text">{summary(q())}</span>
          </>
        )}
      </Show>
    </button>
  );
}

export function Bubble(props: { chat: Chat; m: Message; run: RunMark; fresh: boolean; flash: boolean }): JSX.Element {
  let el!: HTMLLIElement;
  let press: ReturnType<typeof setTimeout> | undefined;
  let start: { x: number; y: number } | null = null;
  let swiping = false;
  const m = () => props.m;
  const hasId = () => CONTENT_ID.test(m().id);
  const menuOpen = () => openMenu() === m().id;
  const below = () => (el ? el.getBoundingClientRect().top < 300 : true);
  const open = () => setOpenMenu(m().id);
  const reset = () => {
    clearTimeout(press);
    press = undefined;
    start = null;
    if (swiping) {
      el.style.removeProperty('--swipe');
      el.style.removeProperty('--swipe-shown');
    }
    swiping = false;
  };
  const onPointerDown = (e: PointerEvent) => {
    if (e.pointerType !== 'touch') return;
    start = { x: e.clientX, y: e.clientY };
    press = setTimeout(open, LONG_PRESS_MS);
  };
  const onPointerMove = (e: PointerEvent) => {
    if (!start) return;
    const dx = start.x - e.clientX;
    const dy = Math.abs(e.clientY - start.y);
    if (dy > 10 && !swiping) return reset();
    if (!swiping && hasId() && Math.abs(dx) > 12 && Math.abs(dx) > 1.5 * dy) {
      swiping = true;
      clearTimeout(press);
    }
    if (swiping) {
      const px = Math.min(SWIPE_MAX_PX, Math.max(0, dx));
      el.style.setProperty('--swipe', px + 'px');
      el.style.setProperty('--swipe-shown', String(Math.min(1, px / SWIPE_REPLY_PX)));
    }
  };
  const onPointerUp = (e: PointerEvent) => {
    if (swiping && start && start.x - e.clientX >= SWIPE_REPLY_PX) {
      setEditTarget(null);
      setReplyTarget(m());
      navigator.vibrate?.(10);
    }
    reset();
  };
  const failed = () => m().mine && m().delivery === 'failed';
  return (
    <Show when={!m().notice} fallback={<li class="notice">{translate(m().notice!.key, m().notice!.vars)}</li>}>
      <li
        ref={el}
        class="message"
        data-id={m().id}
        classList={{ mine: m().mine, 'run-start': props.run.first, 'run-end': props.run.last, fresh: props.fresh, flash: props.flash, 'menu-open': menuOpen() }}
        onContextMenu={(e) => {
          e.preventDefault();
          open();
        }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={reset}
      >
        <span class="swipe-arrow" aria-hidden="true">
          <ReplyIcon />
        </span>
        <div
          class="bubble"
          classList={{ mine: m().mine, failed: failed() }}
          title={failed() ? translate('tapToRetry') : undefined}
          // A handler is read once, when the row is built: one chosen by the delivery state
          // there made the whole row be built again at every change of that state.
          onClick={() => failed() && retrySending()}
        >
          <Show when={props.chat.group && !m().mine && props.run.first}>
            <span class="sender">@{m().from}</span>
          </Show>
          <Show when={m().replyTo}>{(id) => <Quote chat={props.chat} id={id()} />}</Show>
          <Show when={m().attachment}>{(a) => <AttachmentView a={a()} />}</Show>
          <Show when={m().text}>
            <span class="bubble-text">{m().text}</span>
          </Show>
          <span class="meta">
            <Show when={m().edited}>
              <span>{translate('edited')} · </span>
            </Show>
            <time dateTime={new Date(m().sentAt).toISOString()}>{bubbleTime(m().sentAt)}</time>
            {/* Also on what this account sent from another device: it has no delivery state here, and arrived, so it was sent. */}
            <Show when={m().mine}>
              <Tick chat={props.chat} m={m()} />
            </Show>
          </span>
          <Show when={failed()}>
            <button type="button" class="retry" onClick={(e) => (e.stopPropagation(), retrySending())}>
              {translate('tapToRetry')}
            </button>
          </Show>
        </div>
        <button
          type="button"
          class="menu-button"
          aria-label={translate('messageActions')}
          aria-haspopup="menu"
          aria-expanded={menuOpen()}
          onClick={() => (menuOpen() ? setOpenMenu(null) : open())}
        >
          <SmileIcon />
        </button>
        <Show when={Object.keys(m().reactions ?? {}).length > 0}>
          <div class="reactions">
            <For each={Object.entries(m().reactions ?? {}).filter(([, who]) => who.length > 0)}>
              {([emoji, who]) => (
                <button
                  type="button"
                  class="reaction"
                  classList={{ own: who.includes(state.me) }}
                  aria-pressed={who.includes(state.me)}
                  disabled={props.chat.closed}
                  title={who.map((w) => '@' + w).join(', ')}
                  aria-label={emoji + ' ' + who.length + ' · ' + who.map((w) => '@' + w).join(', ')}
                  onClick={() => void react(props.chat.id, m().id, emoji)}
                >
                  {emoji}
                  <Show when={who.length > 1}>
                    <span class="count">{who.length}</span>
                  </Show>
                </button>
              )}
            </For>
          </div>
        </Show>
        <Show when={menuOpen()}>
          <MessageMenu
            chatId={props.chat.id}
            message={m()}
            below={below()}
            closed={props.chat.closed}
            onClose={() => el.querySelector<HTMLElement>('.menu-button')?.focus()}
          />
        </Show>
      </li>
    </Show>
  );
}
