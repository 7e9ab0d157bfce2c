// The settings dialog the rail and the phone chat list open.
import { Show, type JSX } from 'solid-js';
import { SettingsDialog } from '../settings/SettingsDialog';
import { closeSettings, settingsOpen } from './views';

export function SettingsSlot(): JSX.Element {
  return (
    <Show when={settingsOpen()}>
      <SettingsDialog onClose={closeSettings} />
    </Show>
  );
}
