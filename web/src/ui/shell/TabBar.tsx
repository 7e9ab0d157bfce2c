// The floating tab bar of phones: five equal cells and a marker sliding under the current one,
// hidden when the view is none of them.
import { For, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { unseenNotices } from '../../app/social/state';
import { translate, type MessageKey } from '../../i18n';
import { BellIcon, ChatIcon, FeedIcon, PersonIcon, SearchIcon } from '../icons';
import { goTo, TABS, totalUnread, type Tab } from './nav';
import { currentTab, currentView } from './views';

const LOOK: Record<Tab, { key: MessageKey; icon: () => JSX.Element }> = {
  feed: { key: 'feed', icon: FeedIcon },
  search: { key: 'search', icon: SearchIcon },
  notifications: { key: 'notificationsTitle', icon: BellIcon },
  chats: { key: 'chats', icon: ChatIcon },
  profile: { key: 'profileTab', icon: PersonIcon },
};

export function TabBar(): JSX.Element {
  const tab = () => currentTab(currentView(), state.me);
  const index = () => (tab() ? TABS.indexOf(tab()!) : -1);
  const badge = (t: Tab) => (t === 'chats' ? totalUnread() : t === 'notifications' ? unseenNotices() : 0);
  return (
    <nav class="tabbar" aria-label="Velt">
      <span
        class="tab-marker"
        aria-hidden="true"
        classList={{ hidden: index() < 0 }}
        style={{ transform: `translateX(${Math.max(0, index()) * 100}%)` }}
      />
      <For each={TABS}>
        {(t) => (
          <button type="button" class="tabbar-tab" classList={{ on: tab() === t }} aria-current={tab() === t ? 'page' : undefined} onClick={() => goTo(t)}>
            {LOOK[t].icon()}
            <span class="sr-only">{translate(LOOK[t].key)}</span>
            <Show when={badge(t) > 0}>
              <span class="badge">{badge(t)}</span>
            </Show>
          </button>
        )}
      </For>
    </nav>
  );
}
