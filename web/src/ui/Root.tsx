import { Match, Switch, type JSX } from 'solid-js';
import { state } from '../app/state';
import { translate } from '../i18n';
import { ErrorLine } from './ErrorLine';

export function WordMark(props: { size?: 'large' | 'small' }): JSX.Element {
  return <span class={`wordmark ${props.size ?? 'large'}`}>Velt</span>;
}

function Elsewhere(props: { onUseHere: () => void }): JSX.Element {
  return (
    <main class="center">
      <section class="card elsewhere">
        <WordMark size="small" />
        <p>{translate('openElsewhere')}</p>
        <button type="button" class="primary" onClick={() => props.onUseHere()}>
          {translate('useHere')}
        </button>
      </section>
    </main>
  );
}

export interface RootProps {
  onUseHere: () => void;
  /** The sign-up and sign-in screens; until they exist, the word mark and the current error. */
  onboarding?: () => JSX.Element;
  /** The application shell of the phase "ready". */
  shell?: () => JSX.Element;
}

function Placeholder(): JSX.Element {
  return (
    <main class="center">
      <WordMark />
      <ErrorLine />
      <p class="status">{translate(state.status)}</p>
    </main>
  );
}

export function Root(props: RootProps): JSX.Element {
  return (
    <Switch
      fallback={
        <main class="center">
          <WordMark />
          {/* A start that cannot go on says why (a damaged store). */}
          <ErrorLine />
        </main>
      }
    >
      <Match when={state.phase === 'elsewhere'}>
        <Elsewhere onUseHere={props.onUseHere} />
      </Match>
      <Match when={state.phase === 'onboarding'}>{props.onboarding ? props.onboarding() : <Placeholder />}</Match>
      <Match when={state.phase === 'ready'}>{props.shell ? props.shell() : <Placeholder />}</Match>
    </Switch>
  );
}
