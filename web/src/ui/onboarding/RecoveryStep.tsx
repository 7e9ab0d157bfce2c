import { createSignal, onMount, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { confirmRecovery } from '../../app/onboarding';
import { translate } from '../../i18n';

export const RECOVERY_FILE = 'velt-recovery-key.txt';

export function recoveryFileText(username: string, key: string): string {
  return `Velt recovery key for @${username}\n\n${key}\n\nKeep it offline. Anyone with this key can restore your account.\n`;
}

function download(username: string, key: string): void {
  const blob = new Blob([recoveryFileText(username, key)], { type: 'text/plain' });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = RECOVERY_FILE;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export function RecoveryStep(): JSX.Element {
  const [saved, setSaved] = createSignal(false);
  const key = () => state.onboarding.recoveryKey;
  let title!: HTMLHeadingElement;
  // Keyboard and screen-reader users start at the new step.
  onMount(() => title.focus());
  return (
    <div class="step">
      <h1 class="step-title" tabIndex={-1} ref={title}>
        {translate('recoveryTitle')}
      </h1>
      <p>{translate('recoveryBody')}</p>
      <pre class="recovery-key" aria-label={translate('recoveryKeyLabel')}>
        <code>{key()}</code>
      </pre>
      <div class="row">
        <button type="button" class="secondary" onClick={() => download(state.onboarding.username, key())}>
          {translate('download')}
        </button>
        <button type="button" class="secondary" onClick={() => void navigator.clipboard?.writeText(key()).catch(() => undefined)}>
          {translate('copy')}
        </button>
      </div>
      <label class="check">
        <input type="checkbox" checked={saved()} onChange={(e) => setSaved(e.currentTarget.checked)} />
        <span>{translate('iSaved')}</span>
      </label>
      <button type="button" class="primary" disabled={!saved()} onClick={confirmRecovery}>
        {translate('continue')}
      </button>
    </div>
  );
}
