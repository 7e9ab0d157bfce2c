// One post in a list or on its own: the repost line, the author, the text with its links, the
// media, a quoted post, and the actions (reply, repost, like, delete, report).
import { createEffect, createSignal, Show, type JSX } from 'solid-js';
import { translate } from '../../i18n';
import { state } from '../../app/state';
import { feed, type FeedPost } from '../../app/social/state';
import { showView } from '../../app/social/nav';
import { loadPost } from '../../app/social/load';
import { deletePost, toggleLike } from '../../app/social/publish';
import { LockIcon, ReplyIcon } from '../icons';
import { MediaGrid } from './Media';
import { PostText } from './PostText';
import { avatarPreview, displayName } from './people';
import { relativeTime } from './text';
import { openReport, openShare } from './overlays';

/** A post by id: from the cache, fetched when missing; undefined while loading, null when gone. */
export function usePost(id: () => string | undefined) {
  const [missing, setMissing] = createSignal<Record<string, boolean>>({});
  createEffect(() => {
    const want = id();
    if (!want || feed.posts[want] || missing()[want] !== undefined) return;
    setMissing((m) => ({ ...m, [want]: false }));
    loadPost(want)
      .then((p) => !p && setMissing((m) => ({ ...m, [want]: true })))
      .catch(() => setMissing((m) => ({ ...m, [want]: true })));
  });
  return (): FeedPost | null | undefined => {
    const want = id();
    if (!want) return undefined;
    return feed.posts[want] ?? (missing()[want] ? null : undefined);
  };
}

/** An action's name with the count it shows beside its icon, so what is seen is also what is read. */
function counted(key: 'reply' | 'repost' | 'like', n: number): string {
  return n > 0 ? `${translate(key)} ${n}` : translate(key);
}

function Author(props: { name: string; large?: boolean }): JSX.Element {
  const open = (e: MouseEvent) => {
    e.stopPropagation();
    showView({ name: 'profile', username: props.name });
  };
  return (
    <button type="button" class={`avatar ${props.large ? 'normal' : 'small'} post-avatar`} aria-label={'@' + props.name} onClick={open}>
      <Show when={avatarPreview(props.name)} fallback={props.name.slice(0, 1).toUpperCase()}>
        {(u) => <img src={u()} alt="" />}
      </Show>
    </button>
  );
}

function Quoted(props: { id: string }): JSX.Element {
  const quoted = usePost(() => props.id);
  return (
    <div
      class="quoted"
      role="link"
      tabindex="0"
      onClick={(e) => (e.stopPropagation(), showView({ name: 'post', id: props.id }))}
      onKeyDown={(e) => e.key === 'Enter' && (e.stopPropagation(), showView({ name: 'post', id: props.id }))}
    >
      <Show when={quoted()} fallback={<span class="fine">{quoted() === null ? translate('postGone') : translate('loading')}</span>}>
        {(q) => (
          <>
            <div class="post-head">
              <span class="post-name">{displayName(q().author)}</span>
              <span class="fine">@{q().author}</span>
            </div>
            <PostText text={q().text} />
          </>
        )}
      </Show>
    </div>
  );
}

export interface PostCardProps {
  id: string;
  /** compact cards (ancestors and replies) leave out the "replying to" line */
  compact?: boolean;
  /** replaces opening the post when the reply button is pressed */
  onReply?: (post: FeedPost) => void;
  /** the post of the post view itself: the card does not open it again */
  focused?: boolean;
}

export function PostCard(props: PostCardProps): JSX.Element {
  const outer = usePost(() => props.id);
  const isRepost = () => {
    const p = outer();
    return !!p && !!p.repostOf && !p.text.trim() && p.media.length === 0;
  };
  const shown = usePost(() => (isRepost() ? outer()?.repostOf : props.id));
  return (
    <Show when={shown()} fallback={<article class="post-card gone"><p class="fine">{shown() === null || outer() === null ? translate('postGone') : translate('loading')}</p></article>}>
      {(p) => <CardBody post={p()} reposter={isRepost() ? outer()!.author : undefined} {...props} />}
    </Show>
  );
}

function CardBody(props: PostCardProps & { post: FeedPost; reposter?: string }): JSX.Element {
  const p = () => props.post;
  const parent = usePost(() => (props.compact ? undefined : p().replyTo));
  const ready = () => state.phase === 'ready';
  const own = () => p().author === state.me;
  const liked = () => !!feed.liked[p().id];
  const [burst, setBurst] = createSignal(false);
  const open = () => !props.focused && showView({ name: 'post', id: p().id });
  const act = (fn: () => void) => (e: MouseEvent) => {
    e.stopPropagation();
    fn();
  };
  const like = () => {
    if (!liked()) {
      setBurst(true);
      setTimeout(() => setBurst(false), 650);
    }
    void toggleLike(p().id);
  };
  const remove = () => {
    if (globalThis.confirm(translate('deleteConfirm'))) deletePost(p().id).catch((error: unknown) => console.warn('post not deleted', error));
  };
  return (
    <article
      class="post-card"
      classList={{ compact: !!props.compact, focused: !!props.focused }}
      tabindex={props.focused ? undefined : 0}
      aria-label={'@' + p().author}
      onClick={open}
      onKeyDown={(e) => e.key === 'Enter' && e.target === e.currentTarget && open()}
    >
      <Show when={props.reposter}>
        {(r) => <p class="fine repost-line">↻ {translate('repostedBy', { name: displayName(r()) })}</p>}
      </Show>
      <Show when={parent()}>
        {(par) => (
          <p class="fine replying-line">
            {translate('replyingTo')}{' '}
            <a href={'/@' + par().author} onClick={(e) => (e.preventDefault(), e.stopPropagation(), showView({ name: 'profile', username: par().author }))}>
              @{par().author}
            </a>
          </p>
        )}
      </Show>
      <div class="post-row">
        <Author name={p().author} large={!props.compact} />
        <div class="post-main">
          <div class="post-head">
            <span class="post-name">{displayName(p().author)}</span>
            <span class="fine">@{p().author}</span>
            <span class="fine" aria-hidden="true">·</span>
            <time class="fine" dateTime={new Date(p().created).toISOString()}>{relativeTime(p().created)}</time>
            <Show when={p().circle}>
              <span class="circle-tag" title={translate('circleHint')}>
                <LockIcon /> {translate('circleTag')}
              </span>
            </Show>
          </div>
          <Show when={p().text}>
            <PostText text={p().text} />
          </Show>
          <MediaGrid media={p().media} sensitive={p().sensitive} />
          <Show when={p().quoteOf}>{(q) => <Quoted id={q()} />}</Show>
          <Show when={!p().circle}>
            <div class="post-actions">
              <button type="button" class="action" aria-label={counted('reply', p().replies)} disabled={!ready()} onClick={act(() => (props.onReply ? props.onReply(p()) : showView({ name: 'post', id: p().id })))}>
                <ReplyIcon />
                <span class="count">{p().replies > 0 ? p().replies : ''}</span>
              </button>
              <button type="button" class="action" aria-label={counted('repost', p().reposts)} disabled={!ready()} onClick={act(() => openShare(p()))}>
                <span aria-hidden="true">↻</span>
                <span class="count">{p().reposts > 0 ? p().reposts : ''}</span>
              </button>
              <button type="button" class="action like" classList={{ on: liked(), burst: burst() }} aria-label={counted('like', p().likes)} aria-pressed={liked()} disabled={!ready()} onClick={act(like)}>
                <span aria-hidden="true">{liked() ? '♥' : '♡'}</span>
                <span class="count">{p().likes > 0 ? p().likes : ''}</span>
              </button>
              <Show when={own()}>
                <button type="button" class="action subtle" disabled={!ready()} onClick={act(remove)}>
                  {translate('delete')}
                </button>
              </Show>
              <Show when={!own() && ready()}>
                <button type="button" class="action subtle" onClick={act(() => openReport(p()))}>
                  {translate('report')}
                </button>
              </Show>
            </div>
          </Show>
        </div>
      </div>
    </article>
  );
}
