import { createSignal, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { changeEmail, createAccount, signIn } from '../../app/onboarding';
import { translate } from '../../i18n';
import { currentProfile } from '../../boot/boot';
import { Field } from '../Field';
import { Sentence } from '../Sentence';

function Sent(): JSX.Element {
  return (
    <p class="sent-line">
      <Sentence message="codeSent" vars={{ email: state.onboarding.email }} whole="email" />{' '}
      <button type="button" class="link" onClick={changeEmail}>
        {translate('changeEmail')}
      </button>
    </p>
  );
}

/** At most six characters of code; the spaces around a pasted code do not take up room. */
const cleanCode = (typed: string): string => typed.trim().slice(0, 6);

function CodeField(props: { value: string; onInput: (v: string) => void }): JSX.Element {
  return (
    <Field
      label={translate('codeLabel')}
      prefix="#"
      inputMode="numeric"
      autocomplete="one-time-code"
      clean={cleanCode}
      placeholder="123456"
      value={props.value}
      onInput={props.onInput}
      focus
    />
  );
}

export function SignupCodeStep(): JSX.Element {
  const [code, setCode] = createSignal('');
  const [name, setName] = createSignal(currentProfile() !== 'default' ? currentProfile() : '');
  const [invite, setInvite] = createSignal(state.inviteCode);
  const ready = () => !state.busy && code().trim().length >= 6 && name().trim() !== '';
  return (
    <form
      class="step"
      onSubmit={(e) => {
        e.preventDefault();
        if (ready()) void createAccount(code(), name(), state.needInvite ? invite() : '');
      }}
    >
      <Sent />
      <CodeField value={code()} onInput={setCode} />
      <Field
        label={translate('usernameLabel')}
        prefix="@"
        maxLength={32}
        placeholder={translate('username')}
        value={name()}
        onInput={setName}
      />
      <Show when={state.needInvite}>
        <Field label={translate('inviteLabel')} prefix="★" placeholder={translate('invite')} value={invite()} onInput={setInvite} />
      </Show>
      <button type="submit" class="primary" disabled={!ready()}>
        {state.busy ? translate('creatingKeys') : translate('createAccount')}
      </button>
      <p class="fine">{translate('keysStay')}</p>
    </form>
  );
}

export function SigninCodeStep(): JSX.Element {
  const [code, setCode] = createSignal('');
  const ready = () => !state.busy && code().trim().length >= 6;
  return (
    <form
      class="step"
      onSubmit={(e) => {
        e.preventDefault();
        if (ready()) void signIn(code());
      }}
    >
      <Sent />
      <CodeField value={code()} onInput={setCode} />
      <button type="submit" class="primary" disabled={!ready()}>
        {translate('signIn')}
      </button>
    </form>
  );
}
