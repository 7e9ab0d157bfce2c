// Where the rail's and the tab bar's entries lead.
import { state } from '../../app/state';
import { openChat } from '../../app/chats';
import { currentView, showView } from './views';

export type Tab = 'feed' | 'search' | 'notifications' | 'chats' | 'profile';

export const TABS: Tab[] = ['feed', 'search', 'notifications', 'chats', 'profile'];

/** Unread messages over every chat (the Chats badge). */
export function totalUnread(): number {
  return state.order.reduce((n, id) => n + (state.chats[id]?.unread ?? 0), 0);
}

/** Shows a tab's view; Chats chosen again while it is the view closes the open chat. */
export function goTo(tab: Tab): void {
  if (tab === 'chats') {
    if (currentView().name === 'chats') openChat(null);
    else showView({ name: 'chats' });
  } else if (tab === 'profile') showView({ name: 'profile', username: state.me });
  else if (tab === 'search') showView({ name: 'search', query: '' });
  else showView({ name: tab });
}
