// Replies, mentions and circle requests, newest first. While the view is open every notice
// counts as seen, also those that arrive meanwhile.
import { createEffect, createSignal, For, Match, Show, Switch, type JSX } from 'solid-js';
import { admitToCircle, declineCircleRequest } from '../../app/circles';
import { translate } from '../../i18n';
import { LockIcon } from '../icons';
import { ErrorLine } from '../ErrorLine';
import { relativeTime } from '../feed/text';
import { feed, type FeedNotice as Notice } from '../../app/social/state';
import { markNoticesSeen } from '../../app/social/sync';
import { showView } from '../../app/social/nav';
import { scrollsToTop } from '../feed/scroll';

function CircleNotice(props: { notice: Notice }): JSX.Element {
  const [busy, setBusy] = createSignal(false);
  const n = () => props.notice;
  const admit = async () => {
    setBusy(true);
    try {
      await admitToCircle(n().from);
    } finally {
      setBusy(false);
    }
  };
  return (
    <li class="notice-row circle-notice">
      <span class="notice-icon" aria-hidden="true">
        <LockIcon />
      </span>
      <span class="notice-text">
        <button type="button" class="link handle" onClick={() => showView({ name: 'profile', username: n().from })}>
          @{n().from}
        </button>{' '}
        {translate('askedToJoin')}
        <span class="fine">
          {' · '}
          {relativeTime(n().at)}
        </span>
      </span>
      <span class="row notice-actions">
        <button type="button" class="primary small" disabled={busy()} onClick={() => void admit()}>
          {translate('letIn')}
        </button>
        <button type="button" class="secondary small" disabled={busy()} onClick={() => declineCircleRequest(n().from)}>
          {translate('decline')}
        </button>
      </span>
    </li>
  );
}

function PostNotice(props: { notice: Notice }): JSX.Element {
  const n = () => props.notice;
  const text = () => feed.posts[n().post]?.text;
  return (
    <li class="notice-row">
      <button type="button" class="notice-open" onClick={() => showView({ name: 'post', id: n().post })}>
        <span class="notice-text">
          <span class="handle">@{n().from}</span> {translate(n().kind === 'reply' ? 'repliedToYou' : 'mentionedYou')}
          <span class="fine">
            {' · '}
            {relativeTime(n().at)}
          </span>
        </span>
        <Show when={text()}>
          <span class="notice-post">{text()}</span>
        </Show>
      </button>
    </li>
  );
}

export function NotificationsView(): JSX.Element {
  createEffect(() => {
    if (feed.notices.length > feed.seenNotices) markNoticesSeen();
  });
  return (
    <div class="social-view notifications-view" role="region" aria-labelledby="notifications-title">
      <header class="pane-head social-head">
        <h1 id="notifications-title" class="list-title">
          {translate('notificationsTitle')}
        </h1>
      </header>
      <div class="social-scroll" ref={scrollsToTop}>
        {/* Letting someone in from here can fail (their account or keys cannot be had). */}
        <ErrorLine />
        <Show when={feed.notices.length} fallback={<p class="empty-list">{translate('noNotices')}</p>}>
          <ul class="notice-list">
            <For each={feed.notices}>
              {(notice) => (
                <Switch>
                  <Match when={notice.kind === 'circle'}>
                    <CircleNotice notice={notice} />
                  </Match>
                  <Match when={notice.kind !== 'circle'}>
                    <PostNotice notice={notice} />
                  </Match>
                </Switch>
              )}
            </For>
          </ul>
        </Show>
      </div>
    </div>
  );
}
