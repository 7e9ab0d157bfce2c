// The own circle: who asks to join (let in or decline) and who is in (remove).
import { createSignal, For, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { admitToCircle, declineCircleRequest, ownCircle, removeFromCircle } from '../../app/circles';
import { translate } from '../../i18n';
import { ErrorLine } from '../ErrorLine';
import { Dialog } from '../dialogs/Dialog';
import { ProfileAvatar } from './ProfileAvatar';
import { feed } from '../../app/social/state';

export function CircleDialog(props: { onClose: () => void }): JSX.Element {
  const [busy, setBusy] = createSignal(false);
  const asking = () => feed.notices.filter((n) => n.kind === 'circle');
  const members = () => {
    const id = ownCircle();
    return (id ? state.chats[id]?.members ?? [] : []).filter((m) => m !== state.me);
  };
  const run = async (work: () => unknown) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title={translate('yourCircle')} onClose={props.onClose}>
      <p class="dialog-text">{translate('circleExplain')}</p>
      <ErrorLine />
      <Show when={asking().length}>
        <h3 class="list-head">{translate('circleAsking')}</h3>
        <ul class="member-list" aria-label={translate('circleAsking')}>
          <For each={asking()}>
            {(n) => (
              <li class="member">
                <ProfileAvatar username={n.from} size="small" />
                <span class="member-name">@{n.from}</span>
                <button type="button" class="primary small" disabled={busy()} aria-label={translate('letIn') + ' @' + n.from} onClick={() => void run(() => admitToCircle(n.from))}>
                  {translate('letIn')}
                </button>
                <button type="button" class="secondary small" disabled={busy()} aria-label={translate('decline') + ' @' + n.from} onClick={() => declineCircleRequest(n.from)}>
                  {translate('decline')}
                </button>
              </li>
            )}
          </For>
        </ul>
      </Show>
      <h3 class="list-head">{translate('circleMembers', { n: members().length })}</h3>
      <Show when={members().length} fallback={<p class="fine circle-empty">{translate('circleEmpty')}</p>}>
        <ul class="member-list" aria-label={translate('circleMembers', { n: members().length })}>
          <For each={members()}>
            {(name) => (
              <li class="member">
                <ProfileAvatar username={name} size="small" />
                <span class="member-name">@{name}</span>
                <button type="button" class="secondary small" disabled={busy()} aria-label={translate('removeMember') + ' @' + name} onClick={() => void run(() => removeFromCircle(name))}>
                  {translate('removeMember')}
                </button>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </Dialog>
  );
}
