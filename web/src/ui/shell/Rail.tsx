import { For, Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { feed, unseenNotices } from '../../app/social/state';
import { translate, type MessageKey } from '../../i18n';
import { BellIcon, ChatIcon, FeedIcon, GearIcon, SearchIcon, ShieldIcon } from '../icons';
import { WordMark } from '../Root';
import { railLabelled } from './layout';
import { goTo, totalUnread, type Tab } from './nav';
import { currentTab, currentView, openSettings, showView } from './views';

const ENTRIES: { tab: Exclude<Tab, 'profile'>; key: MessageKey; icon: () => JSX.Element }[] = [
  { tab: 'feed', key: 'feed', icon: FeedIcon },
  { tab: 'search', key: 'search', icon: SearchIcon },
  { tab: 'notifications', key: 'notificationsTitle', icon: BellIcon },
  { tab: 'chats', key: 'chats', icon: ChatIcon },
];

/**
 * The side rail of wider screens: the word mark, the views with their badges (Chats only where
 * the chats column is not always on screen), the own profile, settings, moderation for the
 * administrator, and the connection status.
 */
export function Rail(): JSX.Element {
  const tab = () => currentTab(currentView(), state.me);
  const badge = (t: Tab) => (t === 'chats' ? totalUnread() : t === 'notifications' ? unseenNotices() : 0);
  return (
    <nav class="rail" aria-label="Velt">
      <button type="button" class="rail-mark" aria-label={'Velt · ' + translate('feed')} onClick={() => goTo('feed')}>
        <WordMark size="small" />
      </button>
      <For each={ENTRIES}>
        {(e) => (
          <button
            type="button"
            class={`rail-item rail-${e.tab}`}
            classList={{ on: tab() === e.tab }}
            aria-current={tab() === e.tab ? 'page' : undefined}
            title={translate(e.key)}
            onClick={() => goTo(e.tab)}
          >
            <span class="rail-icon" aria-hidden="true">
              {e.icon()}
            </span>
            <span class="rail-label">{translate(e.key)}</span>
            <Show when={badge(e.tab) > 0}>
              <span class="badge">{badge(e.tab)}</span>
            </Show>
          </button>
        )}
      </For>
      <button
        type="button"
        class="rail-item rail-me"
        classList={{ on: tab() === 'profile' }}
        aria-current={tab() === 'profile' ? 'page' : undefined}
        title={'@' + state.me}
        // With its label shown the button is named by it, as its visible text must be.
        aria-label={railLabelled() ? undefined : '@' + state.me}
        onClick={() => goTo('profile')}
      >
        <span class="rail-icon avatar small" aria-hidden="true">
          {state.me.slice(0, 1).toUpperCase()}
        </span>
        {/* Without labels the chat list's header names the account instead. */}
        <Show when={railLabelled()}>
          <span class="rail-label">@{state.me}</span>
        </Show>
      </button>
      <button type="button" class="rail-item" title={translate('settings')} aria-haspopup="dialog" onClick={openSettings}>
        <span class="rail-icon" aria-hidden="true">
          <GearIcon />
        </span>
        <span class="rail-label">{translate('settings')}</span>
      </button>
      <Show when={feed.admin}>
        <button
          type="button"
          class="rail-item"
          classList={{ on: currentView().name === 'moderation' }}
          aria-current={currentView().name === 'moderation' ? 'page' : undefined}
          title={translate('moderation')}
          onClick={() => showView({ name: 'moderation' })}
        >
          <span class="rail-icon" aria-hidden="true">
            <ShieldIcon />
          </span>
          <span class="rail-label">{translate('moderation')}</span>
        </button>
      </Show>
      <span class="rail-status status" classList={{ online: state.status === 'online' }}>
        <span class="dot" aria-hidden="true" />
        <span class="rail-label">{translate(state.status)}</span>
      </span>
    </nav>
  );
}
