import { createEffect, createMemo, createSignal, onCleanup, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { translate } from '../../i18n';

export const CONNECTING_AFTER_MS = 1500;

/** "Connecting…", once the status has been other than online for 1.5 s. */
export function Banner(): JSX.Element {
  const [show, setShow] = createSignal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  // Only going online or leaving it counts: connecting and offline in turn are one spell.
  const online = createMemo(() => state.status === 'online');
  createEffect(() => {
    const isOnline = online();
    clearTimeout(timer);
    if (isOnline) setShow(false);
    else timer = setTimeout(() => setShow(true), CONNECTING_AFTER_MS);
  });
  onCleanup(() => clearTimeout(timer));
  return (
    <Show when={show()}>
      <div class="connecting-banner" role="status">
        {translate('reconnecting')}
      </div>
    </Show>
  );
}
