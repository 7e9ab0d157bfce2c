// The feed: For you (ranked on this device) and Following, the composer and the list.
import { createMemo, createSignal, For, onCleanup, Show, type JSX } from 'solid-js';
import { translate } from '../../i18n';
import { state } from '../../app/state';
import { feed, setFeed, type FeedTab } from '../../app/social/state';
import { currentList } from '../../app/social/rank';
import { persistSoon } from '../../app/social/sync';
import { Composer } from './Composer';
import { PostCard } from './PostCard';
import { scrollsToTop } from './scroll';

const TABS: { tab: FeedTab; key: 'forYou' | 'followingTab' }[] = [
  { tab: 'forYou', key: 'forYou' },
  { tab: 'following', key: 'followingTab' },
];

export function FeedView(): JSX.Element {
  // The relative times and the fresh-own-post rule move on once a minute.
  const [minute, setMinute] = createSignal(Date.now());
  const tick = setInterval(() => setMinute(Date.now()), 60000);
  onCleanup(() => clearInterval(tick));
  const list = createMemo(() => {
    void feed.tab;
    return currentList(Math.max(minute(), Date.now()));
  });
  const choose = (tab: FeedTab) => {
    setFeed('tab', tab);
    persistSoon();
  };
  return (
    <div class="feed-view">
      <header class="pane-head feed-head">
        <h1 class="view-title">{translate('feed')}</h1>
        <div class="tabs" role="tablist" aria-label={translate('feed')}>
          <For each={TABS}>
            {(t) => (
              <button type="button" role="tab" class="tab" aria-selected={feed.tab === t.tab} onClick={() => choose(t.tab)}>
                {translate(t.key)}
              </button>
            )}
          </For>
        </div>
      </header>
      <div class="feed-scroll" ref={scrollsToTop}>
        <Show when={state.phase === 'ready'}>
          <Composer />
        </Show>
        <p class="fine feed-hint">{translate(feed.tab === 'forYou' ? 'rankedHere' : 'chronoHere')}</p>
        <Show when={list().length > 0} fallback={<p class="empty-note">{translate(feed.syncing ? 'loading' : 'emptyFeed')}</p>}>
          <For each={list()}>{(p) => <PostCard id={p.id} />}</For>
        </Show>
      </div>
    </div>
  );
}
