// The feed's part of the main column: the feed itself and the post view; the shell's other
// views (search, notifications, profiles, moderation) come through `fallback`. The share
// dialog is shown once beside them.
import { Match, onMount, Switch, type JSX } from 'solid-js';
import { feed } from '../../app/social/state';
import { startFeed } from '../../app/social/sync';
import { FeedView } from './FeedView';
import { PostView } from './PostView';
import { ShareDialog } from './ShareDialog';
import { ReportOverlay } from '../dialogs/ReportDialog';

export function FeedMain(props: { fallback?: JSX.Element }): JSX.Element {
  const v = () => feed.view;
  // The feed starts when the shell first shows (and on entering ready); once per session.
  onMount(() => void startFeed().catch((error: unknown) => console.warn('feed failed to start', error)));
  return (
    <>
      <Switch fallback={props.fallback}>
        {/* Beside the chats column the chats view keeps the feed in the main column. */}
        <Match when={v().name === 'feed' || v().name === 'chats'}>
          <FeedView />
        </Match>
        <Match when={v().name === 'post' && (v() as { id: string }).id}>{(id) => <PostView id={id()} />}</Match>
      </Switch>
      <ShareDialog />
      <ReportOverlay />
    </>
  );
}
