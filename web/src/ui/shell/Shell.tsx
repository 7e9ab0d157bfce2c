// The signed-in frame: the side rail (the tab bar on phones), the main column with the current
// view, the chats column with the chat list or the open conversation, the "Connecting…" banner,
// the settings and new-group dialogs, and the approval of devices asking to join.
import { createEffect, createSignal, on, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { ChatList } from '../chats/ChatList';
import { Conversation } from '../conversation/Conversation';
import { NewGroupDialog } from '../dialogs/NewGroupDialog';
import { Banner } from './Banner';
import { ApprovalDialog } from '../dialogs/ApprovalDialog';
import { MainColumn } from './MainColumn';
import { Rail } from './Rail';
import { SettingsSlot } from './SettingsSlot';
import { TabBar } from './TabBar';
import { currentView, showView } from './views';

// Up to this width the chats column is on screen only in the chats view.
const twoColumns = typeof window !== 'undefined' && window.matchMedia ? window.matchMedia('(max-width: 900px)') : null;

export function Shell(): JSX.Element {
  const [newGroup, setNewGroup] = createSignal(false);
  // A chat opened from anywhere (a search result, a notification) brings the chats view
  // forward where the chats column would otherwise be hidden.
  createEffect(
    on(
      () => state.active,
      (id) => {
        if (id && twoColumns?.matches && currentView().name !== 'chats') showView({ name: 'chats' });
      },
    ),
  );
  return (
    <div class="shell" classList={{ 'has-active': !!state.active, 'chats-view': currentView().name === 'chats' }}>
      <Rail />
      <MainColumn />
      <ChatList onNewGroup={() => setNewGroup(true)} />
      <Show when={state.active && state.chats[state.active]}>
        <Conversation id={state.active as string} />
      </Show>
      <TabBar />
      <Banner />
      <Show when={newGroup()}>
        <NewGroupDialog onClose={() => setNewGroup(false)} />
      </Show>
      <SettingsSlot />
      <ApprovalDialog />
    </div>
  );
}
