// One post with its thread: up to 6 ancestors, the post, who liked it, the reply composer and
// the known replies.
import { createMemo, createResource, createSignal, createEffect, For, on, Show, type JSX } from 'solid-js';
import { translate } from '../../i18n';
import { state } from '../../app/state';
import { feed } from '../../app/social/state';
import { goBack, showView } from '../../app/social/nav';
import { likers, loadPost } from '../../app/social/load';
import { BackIcon } from '../icons';
import { Composer } from './Composer';
import { PostCard } from './PostCard';
import { displayName } from './people';
import { scrollsToTop } from './scroll';

const MAX_ANCESTORS = 6;
const MAX_LIKERS = 12;

export function PostView(props: { id: string }): JSX.Element {
  const [ancestors, setAncestors] = createSignal<string[]>([]);
  // Ancestors are fetched one by one, nearest first, and shown oldest first.
  createEffect(
    on(
      () => [props.id, feed.posts[props.id]?.replyTo] as const,
      async ([id, parent]) => {
        const chain: string[] = [];
        let next = parent;
        while (next && chain.length < MAX_ANCESTORS) {
          const p = await loadPost(next).catch(() => null);
          if (!p || props.id !== id) break;
          chain.unshift(p.id);
          next = p.replyTo;
        }
        if (props.id === id) setAncestors(chain);
      },
    ),
  );
  const [liked] = createResource(
    () => [props.id, feed.posts[props.id]?.likes ?? 0] as const,
    ([id]) => likers(id).catch(() => [] as string[]),
  );
  const replies = createMemo(() =>
    Object.values(feed.posts)
      .filter((p) => p.replyTo === props.id)
      .sort((a, b) => a.created - b.created)
      .map((p) => p.id),
  );
  const post = () => feed.posts[props.id];
  return (
    <div class="post-view">
      <header class="pane-head">
        <button type="button" class="ghost back-link" onClick={goBack}>
          <BackIcon /> {translate('goBack')}
        </button>
      </header>
      <div class="feed-scroll" ref={scrollsToTop}>
        <For each={ancestors()}>{(id) => <PostCard id={id} compact />}</For>
        <PostCard id={props.id} focused />
        <Show when={(liked() ?? []).length > 0}>
          <p class="liked-by fine">
            {translate('likedBy')}{' '}
            <For each={(liked() ?? []).slice(0, MAX_LIKERS)}>
              {(name, i) => (
                <>
                  {i() > 0 ? ', ' : ''}
                  <a href={'/@' + name} onClick={(e) => (e.preventDefault(), showView({ name: 'profile', username: name }))}>
                    @{name}
                  </a>
                </>
              )}
            </For>
          </p>
        </Show>
        <Show when={state.phase === 'ready' && post()}>
          {(p) => <Composer replyTo={p().id} placeholder={translate('replyPlaceholder', { name: displayName(p().author) })} />}
        </Show>
        <For each={replies()}>{(id) => <PostCard id={id} compact />}</For>
      </div>
    </div>
  );
}
