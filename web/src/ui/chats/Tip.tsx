// The one tip above the chat list: install the app, add it to the home screen, or turn on
// notifications. Its close button dismisses it for good.
import { createSignal, Match, Show, Switch, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { isIos, isStandalone, promptInstall } from '../../app/install';
import { turnPushOn } from '../../app/push';
import { installedApp } from '../../app/settings';
import { chooseTip, dismissTip, type TipName } from '../../app/tips';
import { translate } from '../../i18n';
import { BellIcon, CloseIcon, DownloadIcon } from '../icons';

const BODY = { push: 'tipPushBody', install: 'tipInstallBody', ios: 'tipIosBody' } as const;

export function Tip(): JSX.Element {
  const standalone = installedApp(isStandalone());
  const ios = isIos();
  const tip = () => chooseTip({ standalone, push: state.push, installAvailable: state.installAvailable, ios });
  const [busy, setBusy] = createSignal(false);
  const act = async (name: TipName) => {
    setBusy(true);
    try {
      if (name === 'push') {
        // A failure keeps the tip and says nothing; the settings explain.
        if ((await turnPushOn().catch(() => 'notifyUnsupported')) === null) dismissTip('push');
      } else {
        await promptInstall().catch(() => null);
      }
    } finally {
      setBusy(false);
    }
  };
  return (
    <Show when={tip()}>
      {(name) => (
        <aside class="tip" aria-labelledby="tip-title">
          <span class="tip-icon" aria-hidden="true">
            {name() === 'push' ? <BellIcon /> : <DownloadIcon />}
          </span>
          <div class="tip-text">
            <strong id="tip-title">{translate(name() === 'push' ? 'tipPushTitle' : 'tipInstallTitle')}</strong>
            <p>{translate(BODY[name()])}</p>
            <Switch>
              <Match when={name() === 'push'}>
                <button type="button" class="secondary small" disabled={busy()} onClick={() => void act('push')}>
                  {translate('turnOn')}
                </button>
              </Match>
              <Match when={name() === 'install'}>
                <button type="button" class="secondary small" disabled={busy()} onClick={() => void act('install')}>
                  {translate('install')}
                </button>
              </Match>
            </Switch>
          </div>
          <button type="button" class="icon close" aria-label={translate('close')} onClick={() => dismissTip(name())}>
            <CloseIcon />
          </button>
        </aside>
      )}
    </Show>
  );
}
