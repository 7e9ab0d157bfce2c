import { Show, type JSX } from 'solid-js';
import { railLabelled } from './layout';
import { ChatIcon, FeedIcon } from '../icons';
import { state } from '../../app/state';
import { openChat } from '../../app/chats';
import { translate } from '../../i18n';
import { WordMark } from '../Root';
import { feed } from '../../app/social/state';
import { showView } from '../../app/social/nav';

/** The side rail of wide screens: the word mark, the feed, Chats with the unread total, the own name, the status. */
export function Rail(): JSX.Element {
  const chats = () => feed.view.name === 'chats';
  const unread = () => state.order.reduce((n, id) => n + (state.chats[id]?.unread ?? 0), 0);
  return (
    <nav class="rail" aria-label="Velt">
      <WordMark size="small" />
      <button
        type="button"
        class="rail-item"
        classList={{ on: !chats() }}
        aria-current={chats() ? undefined : 'page'}
        title={translate('feed')}
        onClick={() => showView({ name: 'feed' })}
      >
        <span class="rail-icon" aria-hidden="true">
          <FeedIcon />
        </span>
        <span class="rail-label">{translate('feed')}</span>
      </button>
      <button
        type="button"
        class="rail-item"
        classList={{ on: chats() }}
        aria-current={chats() ? 'page' : undefined}
        title={translate('chats')}
        onClick={() => (chats() ? openChat(null) : showView({ name: 'chats' }))}
      >
        <span class="rail-icon" aria-hidden="true">
          <ChatIcon />
        </span>
        <span class="rail-label">{translate('chats')}</span>
        {unread() > 0 && <span class="badge">{unread()}</span>}
      </button>
      <span class="rail-item rail-me" title={'@' + state.me}>
        <span class="rail-icon avatar small" aria-hidden="true">
          {state.me.slice(0, 1).toUpperCase()}
        </span>
        <Show when={railLabelled()}>
          <span class="rail-label">@{state.me}</span>
        </Show>
      </span>
      <span class="rail-status status" classList={{ online: state.status === 'online' }}>
        <span class="dot" aria-hidden="true" />
        <span class="rail-label">{translate(state.status)}</span>
      </span>
    </nav>
  );
}
