// Where the social views show posts: the feed's post card, media grid and text runs. Until
// those land this is a plain rendering of the same data.
import { Show, type JSX } from 'solid-js';
import { feed, type FeedPost } from '../../app/social/state';
import { showView } from '../../app/social/nav';
import { relativeTime } from './time';

export function TextRuns(props: { text: string }): JSX.Element {
  return <>{props.text}</>;
}

export function PostMedia(props: { post: FeedPost; sensitive?: boolean }): JSX.Element {
  return <Show when={props.post.media.length}>{null}</Show>;
}

export function PostCard(props: { id: string; compact?: boolean }): JSX.Element {
  const post = () => feed.posts[props.id];
  return (
    <Show when={post()}>
      {(p) => (
        <article class="card-row post-card" onClick={() => showView({ name: 'post', id: p().id })}>
          <p class="report-head">
            <span class="person-name">{feed.profiles[p().author]?.displayName || p().author}</span>{' '}
            <span class="handle">@{p().author}</span>
            <span class="fine"> · {relativeTime(p().created)}</span>
          </p>
          <p class="post-text">
            <TextRuns text={p().text} />
          </p>
        </article>
      )}
    </Show>
  );
}
