import { createSignal, For, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { addMembers, leaveGroup, parseMembers, removeMember, renameGroup, TITLE_MAX } from '../../app/groups';
import { safetyNumber } from '../../app/safety';
import { translate } from '../../i18n';
import { ErrorLine } from '../ErrorLine';
import { Confirm } from './Confirm';
import { Dialog } from './Dialog';
import { limitTo } from '../limit';
import { safetyGroups } from './SafetyDialog';
import type { Chat } from '../../app/types';

export function GroupInfoDialog(props: { chat: Chat; onClose: () => void }): JSX.Element {
  const c = () => props.chat;
  const [title, setTitle] = createSignal(c().title);
  const [adding, setAdding] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  const [leaving, setLeaving] = createSignal(false);
  let leave: HTMLButtonElement | undefined;
  const owner = () => c().group?.owner;
  const people = () => [state.me, ...(c().members ?? []).filter((m) => m !== state.me)];
  const toAdd = () => parseMembers(adding(), state.me);
  const work = async (run: () => Promise<void>) => {
    setBusy(true);
    try {
      await run();
    } finally {
      setBusy(false);
    }
  };
  const number = () => safetyNumber(c().id);
  return (
    <Dialog title={c().title} onClose={props.onClose}>
      <form
        class="dialog-form row-form"
        onSubmit={(e) => {
          e.preventDefault();
          void work(() => renameGroup(c().id, title()));
        }}
      >
        <label class="field">
          <span class="field-label sr-only">{translate('groupTitle')}</span>
          <span class="field-frame">
            <input value={title()} aria-label={translate('groupTitle')} {...limitTo(TITLE_MAX, setTitle)} />
          </span>
        </label>
        <button type="submit" class="secondary" disabled={busy() || !title().trim() || title().trim() === c().title}>
          {translate('rename')}
        </button>
      </form>
      <h3 class="list-head">{translate('membersCount', { n: people().length })}</h3>
      <ul class="member-list" aria-label={translate('groupMembers')}>
        <For each={people()}>
          {(name) => (
            <li class="member">
              <span class="avatar small" aria-hidden="true">
                {name.slice(0, 1).toUpperCase()}
              </span>
              <span class="member-name">@{name}</span>
              <Show when={name === owner()}>
                <span class="tag">{translate('owner')}</span>
              </Show>
              <Show when={owner() === state.me && name !== state.me}>
                <button type="button" class="secondary small" disabled={busy()} aria-label={translate('removeMember') + ' @' + name} onClick={() => void work(() => removeMember(c().id, name))}>
                  {translate('removeMember')}
                </button>
              </Show>
            </li>
          )}
        </For>
      </ul>
      <form
        class="dialog-form row-form"
        onSubmit={(e) => {
          e.preventDefault();
          const names = toAdd();
          void work(async () => {
            await addMembers(c().id, names);
            if (!state.error) setAdding('');
          });
        }}
      >
        <label class="field">
          <span class="field-frame">
            <span class="field-prefix" aria-hidden="true">
              @
            </span>
            <input value={adding()} aria-label={translate('addMembers')} placeholder={translate('addMembers')} autocomplete="off" onInput={(e) => setAdding(e.currentTarget.value)} />
          </span>
        </label>
        <button type="submit" class="secondary" disabled={busy() || toAdd().length === 0}>
          {translate('add')}
        </button>
      </form>
      <ErrorLine />
      <h3 class="list-head">{translate('safetyTitle')}</h3>
      <p class="fine dialog-text">{translate('groupSafetyBody')}</p>
      <p class="safety-number" aria-label={translate('safetyTitle')} data-number={number()}>
        {safetyGroups(number()).join(' ')}
      </p>
      <Show
        when={leaving()}
        fallback={
          <button type="button" class="secondary danger-text" ref={leave} onClick={() => setLeaving(true)}>
            {translate('leaveGroup')}
          </button>
        }
      >
        <Confirm
          label={translate('leaveGroup')}
          question={translate('leaveConfirm', { title: c().title })}
          action={translate('leave')}
          busy={busy()}
          onCancel={() => {
            setLeaving(false);
            // Back on the button that asked, drawn again in the confirmation's place.
            leave?.focus();
          }}
          onConfirm={() => void work(() => leaveGroup(c().id)).then(props.onClose)}
        />
      </Show>
    </Dialog>
  );
}
