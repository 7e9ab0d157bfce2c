import { For, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { approveLink, denyLink } from '../../app/devices';
import { guarded } from '../../app/onboarding';
import { translate } from '../../i18n';

/** One "New sign-in" dialog per device waiting for approval; closing it denies. */
export function LinkPrompts(): JSX.Element {
  return (
    <For each={state.links}>
      {(request, index) => (
        <div
          class="overlay"
          onClick={(e) => {
            if (e.target === e.currentTarget) denyLink(request);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Escape') denyLink(request);
          }}
        >
          <section class="card prompt" role="alertdialog" aria-modal="true" aria-labelledby={`signin-${index()}`}>
            <button type="button" class="icon close" aria-label={translate('close')} onClick={() => denyLink(request)}>
              ×
            </button>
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
                disabled={state.busy}
                ref={(b) => queueMicrotask(() => b.focus())}
                onClick={() => void guarded(() => approveLink(request))}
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
