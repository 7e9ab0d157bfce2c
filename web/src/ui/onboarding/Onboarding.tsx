// The onboarding card: language switch, word mark, the current step, the error line and,
// on a named profile, which profile this is.
import { Match, Show, Switch, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { translate } from '../../i18n';
import { currentProfile } from '../../boot/boot';
import { LanguageSwitch } from '../Preferences';
import { ErrorLine } from '../ErrorLine';
import { WordMark } from '../Root';
import { EmailStep } from './EmailStep';
import { SignupCodeStep, SigninCodeStep } from './CodeStep';
import { RecoveryStep } from './RecoveryStep';
import { WaitingStep } from './WaitingStep';
import { RestoreStep } from './RestoreStep';

export function Onboarding(): JSX.Element {
  const step = () => state.onboarding.step;
  return (
    <main class="center">
      <section class="card onboarding">
        <div class="card-top">
          <LanguageSwitch />
        </div>
        <WordMark />
        <Switch fallback={<EmailStep />}>
          <Match when={step() === 'code' && state.onboarding.mode === 'signup'}>
            <SignupCodeStep />
          </Match>
          <Match when={step() === 'code'}>
            <SigninCodeStep />
          </Match>
          <Match when={step() === 'recovery'}>
            <RecoveryStep />
          </Match>
          <Match when={step() === 'waiting'}>
            <WaitingStep />
          </Match>
          <Match when={step() === 'restore'}>
            <RestoreStep />
          </Match>
        </Switch>
        <ErrorLine />
        <Show when={currentProfile() !== 'default'}>
          <p class="fine">
            {translate('profile')} <b>{currentProfile()}</b>
          </p>
        </Show>
      </section>
    </main>
  );
}
