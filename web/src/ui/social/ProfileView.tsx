// A person's page: banner, picture, who they are, whom they follow (when they show it), the
// start of their account fingerprint, the circle card, and their public posts. A visitor who
// has not signed in sees it read-only with the way in.
import { createEffect, createSignal, For, Match, on, Show, Switch, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { askToJoinCircle } from '../../app/circles';
import { leaveGroup } from '../../app/groups';
import { startChat } from '../../app/conversation';
import { translate } from '../../i18n';
import { ErrorLine } from '../ErrorLine';
import { ProfileAvatar } from './ProfileAvatar';
import { EditProfileDialog } from './EditProfileDialog';
import { CircleDialog } from './CircleDialog';
import { shownImage } from './images';
import { feed } from '../../app/social/state';
import { loadAuthorPosts, loadProfile } from '../../app/social/load';
import { sessionRunning } from '../../app/runtime';
import { setFollowing } from '../../app/social/publish';
import { showView } from '../../app/social/nav';
import { PostCard } from '../feed/PostCard';
import { PostText } from '../feed/PostText';
import { scrollsToTop } from '../feed/scroll';
import { ShieldIcon } from '../icons';

const FOLLOWS_SHOWN = 20;

/** The circle chat of `owner` this account is in, if any. */
function circleOf(owner: string): string | undefined {
  return Object.keys(state.chats).find((id) => state.chats[id].circle === owner && !state.chats[id].closed);
}

function CircleCard(props: { username: string }): JSX.Element {
  const [busy, setBusy] = createSignal(false);
  const [confirming, setConfirming] = createSignal(false);
  const inside = () => circleOf(props.username);
  const asked = () => state.circleRequests[props.username] !== undefined;
  const run = async (work: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };
  return (
    <section class="circle-card card-row" aria-label={translate('circleTag')}>
      <Switch>
        <Match when={inside()}>
          {(chatId) => (
            <>
              <h2 class="circle-title">{translate('circleInTitle')}</h2>
              <p class="fine">{translate('circleInBody')}</p>
              <Show
                when={confirming()}
                fallback={
                  <button type="button" class="secondary" disabled={busy()} onClick={() => setConfirming(true)}>
                    {translate('leave')}
                  </button>
                }
              >
                <div class="confirm" role="group" aria-label={translate('leave')}>
                  <p>{translate('leaveCircleConfirm', { name: props.username })}</p>
                  <div class="row">
                    <button type="button" class="secondary" disabled={busy()} onClick={() => setConfirming(false)}>
                      {translate('cancel')}
                    </button>
                    <button type="button" class="primary danger" disabled={busy()} onClick={() => void run(() => leaveGroup(chatId()))}>
                      {translate('leave')}
                    </button>
                  </div>
                </div>
              </Show>
            </>
          )}
        </Match>
        <Match when={asked()}>
          <h2 class="circle-title">{translate('circleAskedTitle')}</h2>
          <p class="fine">{translate('circleAskedBody')}</p>
          <button type="button" class="secondary" disabled>
            {translate('circleRequested')}
          </button>
        </Match>
        <Match when={true}>
          <h2 class="circle-title">{translate('circleHasTitle', { name: props.username })}</h2>
          <p class="fine">{translate('circleHasBody')}</p>
          <button type="button" class="primary" disabled={busy()} onClick={() => void run(() => askToJoinCircle(props.username))}>
            {translate('askToJoin')}
          </button>
        </Match>
      </Switch>
    </section>
  );
}

export function ProfileView(props: { username: string; readOnly?: boolean; onJoin?: () => void }): JSX.Element {
  const [loading, setLoading] = createSignal(true);
  const [editing, setEditing] = createSignal(false);
  const [circle, setCircle] = createSignal(false);
  // The name last asked for: a load that ends after the view moved on (or closed) changes nothing.
  let asked = '';
  createEffect(
    on(
      () => [props.username, sessionRunning()] as const,
      ([name, running]) => {
        if (!running) return;
        asked = name;
        setLoading(true);
        void Promise.allSettled([loadProfile(name), loadAuthorPosts(name)]).then(() => {
          if (asked === name) setLoading(false);
        });
      },
    ),
  );
  const profile = () => feed.profiles[props.username];
  const own = () => !props.readOnly && props.username === state.me;
  const banner = () => profile()?.banner;
  const bannerSrc = shownImage(banner);
  const posts = () =>
    Object.values(feed.posts)
      .filter((p) => p.author === props.username && !p.replyTo)
      .sort((a, b) => b.seq - a.seq || b.created - a.created);
  const fingerprint = () => profile()?.fingerprint ?? posts()[0]?.fingerprint ?? '';
  const following = () => feed.following.includes(props.username);
  return (
    <div class="social-view profile-view" role="region" aria-labelledby="profile-title">
      <div class="social-scroll" ref={scrollsToTop}>
        <div class="profile-banner" classList={{ 'default-banner': !bannerSrc() }}>
          <Show when={bannerSrc()}>
            <img src={bannerSrc()} alt="" />
          </Show>
        </div>
        <div class="profile-top">
          <ProfileAvatar username={props.username} size="huge" />
          <div class="row profile-actions">
            <Switch>
              <Match when={props.readOnly}>
                <button type="button" class="primary" onClick={() => props.onJoin?.()}>
                  {translate('joinVelt')}
                </button>
              </Match>
              <Match when={own()}>
                {/* Phones have no rail and their tab bar no moderation tab: the administrator's way there. */}
                <Show when={feed.admin}>
                  <button
                    type="button"
                    class="icon moderation-entry"
                    aria-label={translate('moderation')}
                    title={translate('moderation')}
                    onClick={() => showView({ name: 'moderation' })}
                  >
                    <ShieldIcon />
                  </button>
                </Show>
                <button type="button" class="secondary" onClick={() => setCircle(true)}>
                  {translate('yourCircle')}
                </button>
                <button type="button" class="primary" onClick={() => setEditing(true)}>
                  {translate('editProfile')}
                </button>
              </Match>
              <Match when={true}>
                <button
                  type="button"
                  class="secondary"
                  onClick={() => void startChat(props.username).then(() => !state.error && showView({ name: 'chats' }))}
                >
                  {translate('message')}
                </button>
                <button
                  type="button"
                  classList={{ primary: !following(), secondary: following() }}
                  aria-pressed={following()}
                  onClick={() => setFollowing(props.username, !following())}
                >
                  {translate(following() ? 'unfollow' : 'follow')}
                </button>
              </Match>
            </Switch>
          </div>
        </div>
        <ErrorLine />
        <div class="profile-about">
          <h1 id="profile-title" class="profile-name">
            {profile()?.displayName || props.username}
          </h1>
          <p class="handle">@{props.username}</p>
          <Show when={profile()?.bio}>
            <PostText text={profile()!.bio} class="profile-bio" />
          </Show>
          <Show when={profile()?.following?.length}>
            <p class="profile-follows">
              <span class="fine">{translate('follows')}</span>{' '}
              <For each={profile()!.following!.slice(0, FOLLOWS_SHOWN)}>
                {(name) => (
                  <button type="button" class="link handle" onClick={() => showView({ name: 'profile', username: name })}>
                    @{name}
                  </button>
                )}
              </For>
            </p>
          </Show>
          <Show when={fingerprint()}>
            <p class="fingerprint fine" title={translate('accountKey')}>
              {fingerprint().slice(0, 16)}…
            </p>
          </Show>
        </div>
        <Show when={!props.readOnly && !own()}>
          <CircleCard username={props.username} />
        </Show>
        <Show when={posts().length} fallback={<p class="empty-list">{translate(loading() ? 'loading' : 'noPostsYet')}</p>}>
          <ul class="post-list">
            <For each={posts()}>
              {(post) => (
                <li>
                  <PostCard id={post.id} />
                </li>
              )}
            </For>
          </ul>
        </Show>
      </div>
      <Show when={editing()}>
        <EditProfileDialog onClose={() => setEditing(false)} />
      </Show>
      <Show when={circle()}>
        <CircleDialog onClose={() => setCircle(false)} />
      </Show>
    </div>
  );
}

