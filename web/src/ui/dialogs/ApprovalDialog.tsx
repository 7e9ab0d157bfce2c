// "New sign-in": a device asking to join this account, with the code it shows. Approving hands
// it the account; closing the dialog in any way (its close button, Escape, the backdrop) denies.
// Requests come one at a time, oldest first. One that another device of the account answered
// meanwhile says so when answered here, and then only closes.
import { createSignal, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { approveLink, denyLink } from '../../app/devices';
import { guarded } from '../../app/onboarding';
import { translate } from '../../i18n';
import { Dialog } from './Dialog';
import { ErrorLine } from '../ErrorLine';
import type { LinkRequest } from '../../app/state';

function Approval(props: { request: LinkRequest }): JSX.Element {
  const deny = () => denyLink(props.request);
  // A failed approval says why here, where the request still waits (not behind the backdrop);
  // an error from elsewhere from before the dialog is not shown in it.
  const [tried, setTried] = createSignal(false);
  const approve = () => void guarded(() => approveLink(props.request)).then(() => setTried(true));
  return (
    <Dialog title={translate('newSignin')} role="alertdialog" class="approval" onClose={deny}>
      <p class="dialog-text">{translate('newSigninBody', { label: props.request.label })}</p>
      <p class="code-digits" aria-label={translate('codeLabel')}>
        {props.request.code}
      </p>
      <p class="warning">{translate('newSigninWarning')}</p>
      <Show when={tried()}>
        <ErrorLine />
      </Show>
      <div class="row">
        {/* Answered from another device meanwhile: only closing is left. */}
        <Show
          when={!props.request.answered}
          fallback={
            <button type="button" class="secondary" onClick={deny}>
              {translate('close')}
            </button>
          }
        >
          <button type="button" class="secondary" onClick={deny}>
            {translate('deny')}
          </button>
          <button type="button" class="primary" disabled={state.busy} onClick={approve}>
            {translate('approve')}
          </button>
        </Show>
      </div>
    </Dialog>
  );
}

export function ApprovalDialog(): JSX.Element {
  // Keyed on the device key, so the next request gets a fresh dialog.
  return (
    <Show when={state.links[0]} keyed>
      {(request) => <Approval request={request} />}
    </Show>
  );
}
