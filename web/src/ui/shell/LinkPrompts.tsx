import { For, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { approveLink, denyLink } from '../../app/devices';
import { translate } from '../../i18n';

export function LinkPrompts(): JSX.Element {
  return (
    <For each={state.links}>
      {(request, index) => (
        <div class="overlay">
          <section class="card prompt" role="alertdialog" aria-modal="true" aria-labelledby={`signin-${index()}`}>
            <h2 id={`signin-${index()}`} class="step-title">
              {translate('newSignin')}
            </h2>
            <p>{translate('newSigninBody', { label: request.label })}</p>
            <p class="code-digits" aria-label={translate('codeLabel')}>
              {request.code}
            </p>
            <p class="warning">{translate('newSigninWarning')}</p>
            <div class="row">
              <button type="button" class="secondary" onClick={() => denyLink(request)}>
                {translate('deny')}
              </button>
              <button
                type="button"
                class="primary"
                ref={(b) => queueMicrotask(() => b.focus())}
                onClick={() => approveLink(request).catch((error: unknown) => console.warn('approval failed', error))}
              >
                {translate('approve')}
              </button>
            </div>
          </section>
        </div>
      )}
    </For>
  );
}
