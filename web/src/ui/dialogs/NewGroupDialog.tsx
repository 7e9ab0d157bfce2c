import { createSignal, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { createGroup, parseMembers, TITLE_MAX } from '../../app/groups';
import { translate } from '../../i18n';
import { ErrorLine } from '../ErrorLine';
import { Dialog } from './Dialog';
import { limitTo } from '../limit';

export function NewGroupDialog(props: { onClose: () => void }): JSX.Element {
  const [title, setTitle] = createSignal('');
  const [members, setMembers] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  const names = () => parseMembers(members(), state.me);
  const submit = async () => {
    setBusy(true);
    try {
      if (await createGroup(title(), names())) props.onClose();
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title={translate('newGroup')} onClose={props.onClose}>
      <form
        class="dialog-form"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <label class="field">
          <span class="field-label">{translate('groupTitle')}</span>
          <span class="field-frame">
            <input value={title()} placeholder={translate('groupTitle')} {...limitTo(TITLE_MAX, setTitle)} />
          </span>
        </label>
        <label class="field">
          <span class="field-label">{translate('groupMembers')}</span>
          <span class="field-frame">
            <span class="field-prefix" aria-hidden="true">
              @
            </span>
            <input
              value={members()}
              placeholder="alice, bob"
              autocomplete="off"
              autocapitalize="off"
              spellcheck={false}
              onInput={(e) => setMembers(e.currentTarget.value)}
            />
          </span>
        </label>
        <p class="fine dialog-text">{translate('groupMembersHint')}</p>
        <ErrorLine />
        <button type="submit" class="primary" disabled={busy() || !title().trim() || names().length === 0}>
          {busy() ? '…' : translate('createGroup')}
        </button>
      </form>
    </Dialog>
  );
}
