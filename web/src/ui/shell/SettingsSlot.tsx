// The settings dialog the rail and the phone chat list open. Language and theme for now; the
// other sections join them here.
import { Show, type JSX } from 'solid-js';
import { translate } from '../../i18n';
import { Dialog } from '../dialogs/Dialog';
import { LanguageSwitch, ThemeSwitch } from '../Preferences';
import { closeSettings, settingsOpen } from './views';

export function SettingsSlot(): JSX.Element {
  return (
    <Show when={settingsOpen()}>
      <Dialog title={translate('settings')} onClose={closeSettings}>
        <div class="settings-row">
          <span>{translate('language')}</span>
          <LanguageSwitch />
        </div>
        <div class="settings-row">
          <span>{translate('theme')}</span>
          <ThemeSwitch />
        </div>
      </Dialog>
    </Show>
  );
}
