// The signed-in frame: the side rail, the chat list beside the open conversation (one at a
// time on narrow screens), the "Connecting…" banner, and the "New sign-in" prompts of
// devices asking to join this account, and the settings.
import { createSignal, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { ChatList } from '../chats/ChatList';
import { Conversation } from '../conversation/Conversation';
import { Banner } from './Banner';
import { Rail } from './Rail';
import { NewGroupDialog } from '../dialogs/NewGroupDialog';
import { SettingsDialog } from '../settings/SettingsDialog';
import { closeSettings, settingsOpen } from '../settings/open';
import { ApprovalDialog } from '../dialogs/ApprovalDialog';

export function Shell(): JSX.Element {
  const [newGroup, setNewGroup] = createSignal(false);
  return (
    <div class="shell" classList={{ 'has-active': !!state.active, 'chats-view': true }}>
      <Rail />
      <ChatList onNewGroup={() => setNewGroup(true)} />
      <Show when={state.active && state.chats[state.active]} fallback={<section class="pane empty-pane" aria-hidden="true" />}>
        <Conversation id={state.active as string} />
      </Show>
      <Banner />
      <Show when={newGroup()}>
        <NewGroupDialog onClose={() => setNewGroup(false)} />
      </Show>
      <Show when={settingsOpen()}>
        <SettingsDialog onClose={closeSettings} />
      </Show>
      <ApprovalDialog />
    </div>
  );
}
