import { onMount, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { changeEmail, showRestore } from '../../app/onboarding';
import { translate } from '../../i18n';
import { HistoryProgress } from './HistoryProgress';

export function WaitingStep(): JSX.Element {
  let title!: HTMLHeadingElement;
  onMount(() => title.focus());
  return (
    <div class="step">
      <h1 class="step-title" tabIndex={-1} ref={title}>
        {translate('waitingTitle', { name: state.onboarding.username })}
      </h1>
      <p>{translate('waitingBody')}</p>
      <div class="link-code" role="group" aria-label={translate('codeLabel')}>
        <span class="pulse" aria-hidden="true" />
        <output class="code-digits">{state.onboarding.linkCode}</output>
      </div>
      <HistoryProgress />
      <button type="button" class="link" onClick={showRestore}>
        {translate('lostDevices')}
      </button>
      <button type="button" class="link" onClick={changeEmail}>
        {translate('changeEmail')}
      </button>
    </div>
  );
}
