import { createSignal, For, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { chooseMode, sendCode } from '../../app/onboarding';
import { translate } from '../../i18n';
import { Field } from '../Field';

const MODES = [
  { mode: 'signup', label: 'createAccount' },
  { mode: 'signin', label: 'signIn' },
] as const;

export function EmailStep(): JSX.Element {
  const [email, setEmail] = createSignal(state.onboarding.email);
  const tab = (index: number) => document.getElementById(`mode-${MODES[index].mode}`);
  // Arrow keys move between the two tabs, as in any tab list.
  const onKey = (e: KeyboardEvent, index: number) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    const next = (index + 1) % MODES.length;
    chooseMode(MODES[next].mode);
    tab(next)?.focus();
  };
  return (
    <form
      class="step"
      onSubmit={(e) => {
        e.preventDefault();
        if (!state.busy && email().includes('@')) void sendCode(email());
      }}
    >
      <div class="tabs" role="tablist" aria-label={translate('accountMode')}>
        <For each={MODES}>
          {(item, index) => (
            <button
              type="button"
              role="tab"
              id={`mode-${item.mode}`}
              aria-selected={state.onboarding.mode === item.mode}
              tabIndex={state.onboarding.mode === item.mode ? 0 : -1}
              classList={{ on: state.onboarding.mode === item.mode }}
              onClick={() => chooseMode(item.mode)}
              onKeyDown={(e) => onKey(e, index())}
            >
              {translate(item.label)}
            </button>
          )}
        </For>
      </div>
      <p class="tagline">{translate('tagline')}</p>
      <Field
        label={translate('emailLabel')}
        prefix="✉"
        type="email"
        inputMode="email"
        autocomplete="email"
        placeholder={translate('emailPlaceholder')}
        value={email()}
        onInput={setEmail}
        focus
      />
      <button type="submit" class="primary" disabled={state.busy || !email().includes('@')}>
        {state.busy ? translate('sending') : translate('sendCode')}
      </button>
      <p class="fine">{translate('noPassword')}</p>
    </form>
  );
}
