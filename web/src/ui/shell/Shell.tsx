// The signed-in frame: the side rail, the chat list beside the open conversation or the feed
// (one at a time on narrow screens), the "Connecting…" banner, and the "New sign-in" prompts
// of devices asking to join this account.
import { createEffect, createSignal, on, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { ChatList } from '../chats/ChatList';
import { Conversation } from '../conversation/Conversation';
import { Banner } from './Banner';
import { Rail } from './Rail';
import { NewGroupDialog } from '../dialogs/NewGroupDialog';
import { ApprovalDialog } from '../dialogs/ApprovalDialog';
import { feed } from '../../app/social/state';
import { showView } from '../../app/social/nav';
import { FeedMain } from '../feed/FeedMain';

export function Shell(): JSX.Element {
  const [newGroup, setNewGroup] = createSignal(false);
  const chatsView = () => feed.view.name === 'chats';
  // Opening a chat from anywhere brings the chats view forward.
  createEffect(on(() => state.active, (id) => id && !chatsView() && showView({ name: 'chats' }), { defer: true }));
  return (
    <div class="shell" classList={{ 'has-active': !!state.active && chatsView(), 'chats-view': chatsView(), 'in-feed': !chatsView() }}>
      <Rail />
      <ChatList onNewGroup={() => setNewGroup(true)} />
      <Show
        when={chatsView() && state.active && state.chats[state.active]}
        fallback={
          <section class="pane main-pane feed-pane">
            <FeedMain />
          </section>
        }
      >
        <Conversation id={state.active as string} />
      </Show>
      <Banner />
      <Show when={newGroup()}>
        <NewGroupDialog onClose={() => setNewGroup(false)} />
      </Show>
      <ApprovalDialog />
    </div>
  );
}
