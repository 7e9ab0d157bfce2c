// The signed-in frame: the chat list beside the open conversation (one at a time on narrow
// screens), and the "New sign-in" prompts of devices asking to join this account.
import { Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { ChatList } from './ChatList';
import { Conversation } from './Conversation';
import { LinkPrompts } from './LinkPrompts';

export function Shell(): JSX.Element {
  return (
    <div class="shell" classList={{ 'has-active': !!state.active }}>
      <ChatList />
      <Show when={state.active && state.chats[state.active]} fallback={<section class="pane empty-pane" />}>
        <Conversation id={state.active as string} />
      </Show>
      <LinkPrompts />
    </div>
  );
}
