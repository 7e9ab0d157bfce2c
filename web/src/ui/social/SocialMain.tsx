// The social views of the main column beside the feed's own (feed and post): search,
// notifications, a profile, and moderation for an administrator.
import { Match, Switch, type JSX } from 'solid-js';
import { feed } from '../../app/social/state';
import { ProfileView } from './ProfileView';
import { SearchView } from './SearchView';
import { NotificationsView } from './NotificationsView';
import { ModerationView } from './ModerationView';

export function SocialMain(props: { fallback?: JSX.Element }): JSX.Element {
  const v = () => feed.view;
  return (
    <Switch fallback={props.fallback}>
      <Match when={v().name === 'search' && v()}>{(s) => <SearchView query={(s() as { query: string }).query} />}</Match>
      <Match when={v().name === 'notifications'}>
        <NotificationsView />
      </Match>
      <Match when={v().name === 'profile' && v()}>{(p) => <ProfileView username={(p() as { username: string }).username} />}</Match>
      <Match when={v().name === 'moderation' && feed.admin}>
        <ModerationView />
      </Match>
    </Switch>
  );
}
