// The main column: the view the rail and the tab bar choose. The feed's own views (the feed,
// also behind the chats view, and a post) come from `FeedMain`, the social ones (search,
// notifications, profiles, moderation) from `SocialMain`.
import { type JSX } from 'solid-js';
import { translate } from '../../i18n';
import { FeedMain } from '../feed/FeedMain';
import { SocialMain } from '../social/SocialMain';
import { currentView } from './views';

/** A view's frame until its content lands: the pane's header with the view's title. */
function ViewSlot(props: { title: string }): JSX.Element {
  return (
    <header class="pane-head">
      <h1 class="view-title">{props.title}</h1>
    </header>
  );
}

export function MainColumn(): JSX.Element {
  const v = currentView;
  const title = (): string => {
    const view = v();
    if (view.name === 'search') return translate('search');
    if (view.name === 'notifications') return translate('notificationsTitle');
    if (view.name === 'profile') return '@' + view.username;
    if (view.name === 'post') return translate('post');
    if (view.name === 'moderation') return translate('moderation');
    return translate('feed');
  };
  return (
    <section class="pane main-pane" aria-label={title()}>
      <FeedMain fallback={<SocialMain fallback={<ViewSlot title={title()} />} />} />
    </section>
  );
}
