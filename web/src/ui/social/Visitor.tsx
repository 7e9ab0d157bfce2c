// Before signing in: a profile address shows that profile read-only with the way in; any
// other address, or once the visitor chose to join, the sign-up and sign-in screens.
import { createSignal, onCleanup, onMount, Show, type JSX } from 'solid-js';
import { Onboarding } from '../onboarding/Onboarding';
import { LanguageSwitch } from '../Preferences';
import { WordMark } from '../Root';
import { ProfileView } from './ProfileView';
import { followAddress } from '../../app/social/nav';
import { feed } from '../../app/social/state';

export function Visitor(): JSX.Element {
  const [joining, setJoining] = createSignal(false);
  // The address decides, also after a link on the page (a mention, a followed name) or a step
  // back or forward changed it.
  followAddress();
  onMount(() => globalThis.addEventListener?.('popstate', followAddress));
  onCleanup(() => globalThis.removeEventListener?.('popstate', followAddress));
  const address = () => (feed.view.name === 'profile' ? feed.view.username : null);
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
