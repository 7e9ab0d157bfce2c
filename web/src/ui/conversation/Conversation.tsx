// The open conversation: header, the windowed message list, the request bar, the closed bar
// or the composer; an edge swipe from the left closes it on touch screens.
import { createEffect, createMemo, createSignal, For, on, onCleanup, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { openChat } from '../../app/chats';
import { acceptRequest, deleteChat, sendReceipt } from '../../app/conversation';
import { translate } from '../../i18n';
import { ErrorLine } from '../ErrorLine';
import { displayTitle } from '../chats/format';
import { Avatar } from '../chats/Avatar';
import { SafetyDialog } from '../dialogs/SafetyDialog';
import { GroupInfoDialog } from '../dialogs/GroupInfoDialog';
import { Bubble } from './Bubble';
import { UploadBubble } from './UploadBubble';
import { uploadsOf } from '../../app/attachments';
import { BackIcon, LockIcon } from '../icons';
import { Composer } from './Composer';
import { smoothScroll } from '../shell/wide';
import { setOpenMenu } from './menu';
import { LOAD_SLACK_PX, runMarks, typingMembers, WINDOW_STEP, windowFor, windowStart } from './runs';
import { clearTargets, jumpTarget, setJumpTarget } from './targets';
import { followBottom, type BottomFollower } from './follow';

const EDGE_PX = 28;
const EDGE_CLOSE_PX = 90;
const FLASH_MS = 1600;

export function Conversation(props: { id: string }): JSX.Element {
  const chat = () => state.chats[props.id];
  let log!: HTMLOListElement;
  let bottom: BottomFollower | undefined;
  let pane!: HTMLElement;
  const [size, setSize] = createSignal(WINDOW_STEP);
  const [now, setNow] = createSignal(Date.now());
  const [flash, setFlash] = createSignal<string | null>(null);
  const [safety, setSafety] = createSignal(false);
  const [info, setInfo] = createSignal(false);
  let opened = Date.now();
  let scrolledOnce = false;
  const timer = setInterval(() => setNow(Date.now()), 1000);
  onCleanup(() => clearInterval(timer));

  createEffect(
    on(
      () => props.id,
      () => {
        setOpenMenu(null);
        clearTargets();
        setSize(WINDOW_STEP);
        opened = Date.now();
        scrolledOnce = false;
      },
    ),
  );
  const all = () => chat()?.messages ?? [];
  const start = createMemo(() => windowStart(all().length, size()));
  const shown = createMemo(() => all().slice(start()));
  const marks = createMemo(() => runMarks(shown()));
  const typers = () => (chat() ? typingMembers(chat()!, now()) : []);

  createEffect(
    on(
      // A memo, so that an upload's progress (which changes the list's items, not its
      // length) scrolls nothing. The chat's id is part of it: another chat opened in this
      // one's place (a profile's Message button) may hold as many messages.
      createMemo(() => props.id + '/' + (all().length + uploadsOf(props.id).length)),
      () =>
        queueMicrotask(() => {
          if (!log) return;
          bottom?.pin();
          log.scrollTo({ top: log.scrollHeight, behavior: scrolledOnce ? smoothScroll() : 'auto' });
          scrolledOnce = true;
          sendReceipt();
        }),
    ),
  );
  const visible = () => document.visibilityState === 'visible' && sendReceipt();
  document.addEventListener('visibilitychange', visible);
  onCleanup(() => document.removeEventListener('visibilitychange', visible));

  const onScroll = () => {
    bottom?.scrolled();
    if (log.scrollTop > LOAD_SLACK_PX || start() === 0) return;
    const before = log.scrollHeight - log.scrollTop;
    setSize(size() + WINDOW_STEP);
    log.scrollTop = log.scrollHeight - before;
    bottom?.remember();
  };

  createEffect(
    on(jumpTarget, (id) => {
      if (!id) return;
      setJumpTarget(null);
      const index = all().findIndex((m) => m.id === id);
      if (index < 0) return;
      setSize(windowFor(all().length, size(), index));
      queueMicrotask(() => {
        bottom?.unpin();
        log.querySelector(`[data-id="${id}"]`)?.scrollIntoView({ block: 'center', behavior: smoothScroll() });
        setFlash(id);
        setTimeout(() => flash() === id && setFlash(null), FLASH_MS);
      });
    }),
  );

  // The edge swipe back, touch only.
  let edge: number | null = null;
  const onPointerDown = (e: PointerEvent) => {
    if (e.pointerType !== 'touch') return;
    const left = pane.getBoundingClientRect().left;
    edge = e.clientX - left <= EDGE_PX ? e.clientX : null;
  };
  const onPointerMove = (e: PointerEvent) => {
    if (edge !== null) pane.style.transform = `translateX(${Math.max(0, e.clientX - edge)}px)`;
  };
  const onPointerUp = (e: PointerEvent) => {
    if (edge === null) return;
    const moved = e.clientX - edge;
    edge = null;
    pane.style.removeProperty('transform');
    if (moved > EDGE_CLOSE_PX) openChat(null);
  };

  const subtitle = () => {
    const c = chat()!;
    const t = typers();
    if (t.length) return c.group ? translate('someoneTyping', { name: '@' + t[0] }) : translate('typing');
    return c.group ? translate('membersCount', { n: (c.members?.length ?? 0) + 1 }) + ' · ' + translate('e2e') : translate('e2e');
  };
  return (
    <Show when={chat()}>
      {(c) => (
        <section
          ref={pane}
          class="pane chat-pane"
          aria-label={displayTitle(c())}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={onPointerUp}
        >
          <header class="pane-head chat-head-bar">
            <button type="button" class="icon back" aria-label={translate('back')} onClick={() => openChat(null)}>
              <BackIcon />
            </button>
            <Avatar chat={c()} />
            <div class="chat-head">
              <h1 class="chat-name">{displayTitle(c())}</h1>
              <span class="fine subtitle" classList={{ typing: typers().length > 0 }} aria-live="polite">
                {subtitle()}
              </span>
            </div>
            <Show
              when={c().group}
              fallback={
                <button type="button" class="secondary head-action" onClick={() => setSafety(true)}>
                  {translate('verify')}
                </button>
              }
            >
              <button type="button" class="secondary head-action" disabled={c().closed} onClick={() => setInfo(true)}>
                {translate('groupInfo')}
              </button>
            </Show>
          </header>
          <ol
            class="messages"
            ref={(el) => {
              log = el;
              const follower = followBottom(el);
              bottom = follower;
              onCleanup(() => follower.stop());
            }}
            onScroll={onScroll}
            aria-label={translate('chats')}
          >
            <Show when={start() === 0}>
              <li class="e2e-chip">
                <LockIcon /> {translate('e2eChip')}
              </li>
            </Show>
            <For each={shown()}>
              {(m, i) => <Bubble chat={c()} m={m} run={marks()[i()] ?? { first: true, last: true }} fresh={m.sentAt > opened - 1500} flash={flash() === m.id} />}
            </For>
            <For each={uploadsOf(c().id)}>{(u) => <UploadBubble u={u} />}</For>
            <Show when={typers().length > 0}>
              <li class="typing-bubble" aria-hidden="true">
                <span />
                <span />
                <span />
              </li>
            </Show>
          </ol>
          <Show when={c().request}>
            <div class="request-banner" role="region" aria-label={translate(c().group ? 'groupRequestTitle' : 'requestTitle', { name: c().title, title: c().title })}>
              <h2 class="step-title">{translate(c().group ? 'groupRequestTitle' : 'requestTitle', { name: c().title, title: c().title })}</h2>
              <p>{translate(c().group ? 'groupRequestBody' : 'requestBody')}</p>
              <div class="row">
                <button type="button" class="secondary" onClick={() => void deleteChat(c().id)}>
                  {translate(c().group ? 'leave' : 'block')}
                </button>
                <button type="button" class="primary" onClick={() => void acceptRequest(c().id)}>
                  {translate('accept')}
                </button>
              </div>
            </div>
          </Show>
          <ErrorLine />
          <Show
            when={!c().closed}
            fallback={
              <div class="closed-bar">
                <p>{translate('groupClosed')}</p>
                <button type="button" class="secondary" onClick={() => void deleteChat(c().id)}>
                  {translate('deleteChat')}
                </button>
              </div>
            }
          >
            <Composer chat={c()} />
          </Show>
          <Show when={info() && !c().closed}>
            <GroupInfoDialog chat={c()} onClose={() => setInfo(false)} />
          </Show>
          <Show when={safety()}>
            <SafetyDialog chat={c()} onClose={() => setSafety(false)} />
          </Show>
        </section>
      )}
    </Show>
  );
}
