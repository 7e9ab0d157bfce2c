// The action menu of one message: reactions, reply, copy, edit and the deletions. Arrow keys
// move between its entries, Escape and an outside click close it.
import { createSignal, For, onCleanup, onMount, Show, type JSX } from 'solid-js';
import { canEdit, deleteForEveryone, deleteForMe, react } from '../../app/conversation';
import { translate } from '../../i18n';
import { MORE_REACTIONS, QUICK_REACTIONS, setOpenMenu } from './menu';
import { setEditTarget, setReplyTarget } from './targets';
import type { Message } from '../../app/types';

const CONTENT_ID = /^[0-9a-f]{32}$/;

export function MessageMenu(props: { chatId: string; message: Message; below: boolean; closed?: boolean; onClose: () => void }): JSX.Element {
  let root!: HTMLDivElement;
  const [grid, setGrid] = createSignal(false);
  const [confirming, setConfirming] = createSignal(false);
  const [flipped, setFlipped] = createSignal(false);
  // Opened above, a menu that would reach past the top of the list opens below instead.
  const fit = () => {
    const list = root.closest('.messages');
    if (!props.below && list && root.getBoundingClientRect().top < list.getBoundingClientRect().top) setFlipped(true);
    root.scrollIntoView({ block: 'nearest' });
  };
  const m = () => props.message;
  // A chat this account was removed from takes nothing more: only copying and deleting here.
  const hasId = () => CONTENT_ID.test(m().id) && !props.closed;
  const close = () => {
    setOpenMenu(null);
    props.onClose();
  };
  const act = (run: () => void | Promise<void>) => () => {
    close();
    void run();
  };
  const items = () => Array.from(root.querySelectorAll<HTMLElement>('button:not(:disabled)'));
  const onKey = (e: KeyboardEvent) => {
    const list = items();
    const at = list.indexOf(document.activeElement as HTMLElement);
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowRight') {
      e.preventDefault();
      list[(at + 1) % list.length]?.focus();
    } else if (e.key === 'ArrowUp' || e.key === 'ArrowLeft') {
      e.preventDefault();
      list[(at - 1 + list.length) % list.length]?.focus();
    } else if (e.key === 'Home') {
      e.preventDefault();
      list[0]?.focus();
    } else if (e.key === 'End') {
      e.preventDefault();
      list[list.length - 1]?.focus();
    }
  };
  const outside = (e: PointerEvent) => {
    if (!root.contains(e.target as Node)) close();
  };
  onMount(() => {
    items()[0]?.focus({ preventScroll: true });
    fit();
    setTimeout(() => document.addEventListener('pointerdown', outside), 0);
  });
  onCleanup(() => document.removeEventListener('pointerdown', outside));
  return (
    <div class="message-menu" classList={{ below: props.below || flipped() }} role="menu" aria-label={translate('messageActions')} ref={root} onKeyDown={onKey}>
      <Show
        when={!confirming()}
        fallback={
          <div class="confirm" role="group" aria-label={translate('deleteForEveryone')}>
            <p>{translate('deleteForEveryoneConfirm')}</p>
            <div class="row">
              <button type="button" role="menuitem" class="secondary" onClick={close}>
                {translate('cancel')}
              </button>
              <button type="button" role="menuitem" class="danger" onClick={act(() => deleteForEveryone(props.chatId, m().id))}>
                {translate('deleteForEveryone')}
              </button>
            </div>
          </div>
        }
      >
        <Show when={hasId()}>
          <div class="reactions-row" role="group" aria-label={translate('react')}>
            <For each={QUICK_REACTIONS}>
              {(e) => (
                <button type="button" role="menuitem" class="emoji" aria-label={translate('react') + ' ' + e} onClick={act(() => react(props.chatId, m().id, e))}>
                  {e}
                </button>
              )}
            </For>
            <button type="button" role="menuitem" class="emoji more" aria-label={translate('moreReactions')} aria-expanded={grid()} onClick={() => (setGrid(!grid()), queueMicrotask(fit))}>
              +
            </button>
          </div>
          <Show when={grid()}>
            <div class="emoji-grid" role="group" aria-label={translate('moreReactions')}>
              <For each={MORE_REACTIONS}>
                {(e) => (
                  <button type="button" role="menuitem" class="emoji" aria-label={translate('react') + ' ' + e} onClick={act(() => react(props.chatId, m().id, e))}>
                    {e}
                  </button>
                )}
              </For>
            </div>
          </Show>
          <button type="button" role="menuitem" onClick={act(() => {
              setEditTarget(null);
              setReplyTarget(m());
            })}>
            {translate('reply')}
          </button>
        </Show>
        <Show when={m().text}>
          <button type="button" role="menuitem" onClick={act(() => navigator.clipboard?.writeText(m().text))}>
            {translate('copy')}
          </button>
        </Show>
        <Show when={!props.closed && canEdit(props.chatId, m().id)}>
          <button type="button" role="menuitem" onClick={act(() => {
              setReplyTarget(null);
              setEditTarget(m());
            })}>
            {translate('edit')}
          </button>
        </Show>
        <button type="button" role="menuitem" onClick={act(() => deleteForMe(props.chatId, m().id))}>
          {translate('deleteForMe')}
        </button>
        <Show when={m().mine && hasId()}>
          <button type="button" role="menuitem" class="danger-text" onClick={() => (setConfirming(true), queueMicrotask(() => items()[0]?.focus()))}>
            {translate('deleteForEveryone')}
          </button>
        </Show>
      </Show>
    </div>
  );
}
