// People and posts found on the server. The field shows the search for its trimmed text;
// a "#tag" looks for posts only. Found posts join the feed's known posts.
import { createEffect, createResource, createSignal, For, on, Show, type JSX } from 'solid-js';
import { translate } from '../../i18n';
import { ProfileAvatar } from './ProfileAvatar';
import { feed } from '../../app/social/state';
import { searchPeople, searchPosts } from '../../app/social/load';
import { showView } from '../../app/social/nav';
import { PostCard } from '../feed/PostCard';
import { scrollsToTop } from '../feed/scroll';

export function SearchView(props: { query: string }): JSX.Element {
  const [text, setText] = createSignal(props.query);
  // A tag followed from a post while the search is open shows in the field too.
  createEffect(on(() => props.query, (q) => setText(q), { defer: true }));
  const people = createResource(
    () => (props.query && !props.query.startsWith('#') ? props.query : null),
    (q) => searchPeople(q).catch(() => []),
  )[0];
  const posts = createResource(
    () => props.query || null,
    async (q) => {
      try {
        return (await searchPosts(q)).map((p) => p.id);
      } catch {
        return [];
      }
    },
  )[0];
  return (
    <div class="social-view search-view" role="region" aria-labelledby="search-title">
      <header class="pane-head social-head">
        <h1 id="search-title" class="list-title">
          {translate('search')}
        </h1>
      </header>
      <div class="social-scroll" ref={scrollsToTop}>
        <form
          role="search"
          class="search-form"
          onSubmit={(e) => {
            e.preventDefault();
            const q = text().trim();
            showView({ name: 'search', query: q });
          }}
        >
          <label class="field">
            <span class="field-frame">
              <input
                type="search"
                value={text()}
                placeholder={translate('searchPlaceholder')}
                aria-label={translate('search')}
                onInput={(e) => setText(e.currentTarget.value)}
              />
            </span>
          </label>
        </form>
        <Show when={props.query} fallback={<p class="hint">{translate('searchHint')}</p>}>
          <Show when={people()?.length}>
            <h2 class="list-head">{translate('people')}</h2>
            <ul class="people-list">
              <For each={people()}>
                {(person) => (
                  <li>
                    <button type="button" class="person-row" onClick={() => showView({ name: 'profile', username: person.username })}>
                      <ProfileAvatar username={person.username} />
                      <span class="person-text">
                        <span class="person-name">{person.displayName || person.username}</span>
                        <span class="handle">@{person.username}</span>
                      </span>
                    </button>
                  </li>
                )}
              </For>
            </ul>
          </Show>
          <h2 class="list-head">{translate('posts')}</h2>
          <Show
            when={posts.state === 'ready' && posts()}
            fallback={<p class="empty-list">{translate('loading')}</p>}
          >
            {(ids) => (
              <Show when={ids().filter((id) => feed.posts[id]).length} fallback={<p class="empty-list">{translate('nothingFound')}</p>}>
                <ul class="post-list">
                  <For each={ids().filter((id) => feed.posts[id])}>
                    {(id) => (
                      <li>
                        <PostCard id={id} />
                      </li>
                    )}
                  </For>
                </ul>
              </Show>
            )}
          </Show>
        </Show>
      </div>
    </div>
  );
}
