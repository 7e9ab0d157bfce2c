// The account's devices, fresh from the server each time the settings open; every other
// device can be signed out after a confirmation, and a sign-out the server did not take says why.
import { createSignal, For, onMount, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { refreshDevices, revokeDevice } from '../../app/devices';
import { isThisDevice } from '../../app/settings';
import { hex } from '../../app/bytes';
import { translate, type MessageKey } from '../../i18n';
import { errorKey } from '../../app/onboarding';
import { Confirm } from '../dialogs/Confirm';
import type { AccountDevice } from '../../app/state';

function Device(props: { device: AccountDevice; asking: boolean; busy: boolean; onAsk: (on: boolean) => void; onRevoke: () => void }): JSX.Element {
  const label = () => props.device.label;
  const mine = () => isThisDevice(props.device.deviceKey);
  let ask: HTMLButtonElement | undefined;
  return (
    <li class="device">
      <div class="device-row">
        <span class="device-label">
          {label()}
          <Show when={mine()}>
            {' · '}
            <em>{translate('thisDevice')}</em>
          </Show>
        </span>
        <Show when={!mine() && !props.asking}>
          <button type="button" class="secondary small" ref={ask} aria-label={`${translate('revoke')}: ${label()}`} onClick={() => props.onAsk(true)}>
            {translate('revoke')}
          </button>
        </Show>
      </div>
      <Show when={props.asking}>
        <Confirm
          label={translate('revoke')}
          question={translate('revokeConfirm', { label: label() })}
          action={translate('revoke')}
          busy={props.busy}
          onCancel={() => {
            props.onAsk(false);
            // Back on the button that asked, drawn again in the confirmation's place.
            ask?.focus();
          }}
          onConfirm={() => props.onRevoke()}
        />
      </Show>
    </li>
  );
}

export function DevicesSection(): JSX.Element {
  const [asking, setAsking] = createSignal<string | null>(null);
  const [busy, setBusy] = createSignal(false);
  const [failure, setFailure] = createSignal<MessageKey | null>(null);
  onMount(() => void refreshDevices().catch((error: unknown) => console.warn('device list not refreshed', error)));
  const revoke = async (device: AccountDevice) => {
    setBusy(true);
    setFailure(null);
    try {
      await revokeDevice(device.deviceKey);
      setAsking(null);
    } catch (error) {
      // The device stays listed: the server did not confirm.
      console.warn('device not signed out', error);
      setFailure(errorKey(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <ul class="device-list" aria-label={translate('devices')}>
        <For each={state.devices}>
          {(device) => (
            <Device
              device={device}
              asking={asking() === hex(device.deviceKey)}
              busy={busy()}
              onAsk={(on) => {
                setFailure(null);
                setAsking(on ? hex(device.deviceKey) : null);
              }}
              onRevoke={() => void revoke(device)}
            />
          )}
        </For>
      </ul>
      <Show when={failure()}>{(key) => <p class="error-line" role="alert">{translate(key())}</p>}</Show>
      <p class="fine">{translate('devicesHint')}</p>
    </>
  );
}
