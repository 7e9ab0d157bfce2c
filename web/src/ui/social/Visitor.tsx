// Before signing in: a profile address shows that profile read-only with the way in; any
// other address, or once the visitor chose to join, the sign-up and sign-in screens.
import { createSignal, Show, type JSX } from 'solid-js';
import { Onboarding } from '../onboarding/Onboarding';
import { LanguageSwitch } from '../Preferences';
import { WordMark } from '../Root';
import { ProfileView } from './ProfileView';
import { viewFromAddress } from '../../app/social/nav';

export function Visitor(): JSX.Element {
  const [joining, setJoining] = createSignal(false);
  const address = () => {
    const loc = globalThis.location;
    const view = loc ? viewFromAddress(loc.pathname, loc.hash) : { name: 'feed' as const };
    return view.name === 'profile' ? view.username : null;
  };
  return (
    <Show when={!joining() && address()} fallback={<Onboarding />}>
      {(username) => (
        <main class="visitor">
          <header class="visitor-bar">
            <WordMark size="small" />
            <LanguageSwitch />
          </header>
          <section class="pane">
            <ProfileView username={username()} readOnly onJoin={() => setJoining(true)} />
          </section>
        </main>
      )}
    </Show>
  );
}
