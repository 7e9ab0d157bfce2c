// The administrator's queue of reported public posts: hide, ban the author, or dismiss. The
// queue is read again after every action; media here always starts covered.
import { createSignal, For, onMount, Show, type JSX } from 'solid-js';
import { banAuthor, moderatePost, moderationQueue, type QueuedReport } from '../../app/social/load';
import { translate } from '../../i18n';
import { relativeTime } from '../feed/text';
import { synchronise } from '../../app/social/sync';
import { MediaGrid } from '../feed/Media';
import { PostText } from '../feed/PostText';
import { scrollsToTop } from '../feed/scroll';

const REASONS = ['spam', 'abuse', 'illegal', 'unmarked18', 'other'] as const;

/** A reason's text; one the table does not know reads as "other". */
function reasonText(reason: string): string {
  const known = (REASONS as readonly string[]).includes(reason) ? (reason as (typeof REASONS)[number]) : 'other';
  return translate(`reason_${known}`);
}

function Report(props: { report: QueuedReport; busy: boolean; act: (run: () => Promise<void>) => void }): JSX.Element {
  const r = () => props.report;
  const [confirming, setConfirming] = createSignal(false);
  return (
    <li class="report card-row">
      <p class="report-head">
        <span class="handle">@{r().author}</span>
        <span class="fine">
          {' '}
          {translate('reportCount', { n: r().count })}
          {' · '}
          {relativeTime(r().last * 1000)}
        </span>
      </p>
      <p class="report-reasons">{r().reasons.map((reason) => reasonText(reason)).join(' · ')}</p>
      <Show when={r().data} fallback={<p class="fine">{translate('postGone')}</p>}>
        {(post) => (
          <div class="report-post">
            <Show when={post().text}>
              <PostText text={post().text} />
            </Show>
            <MediaGrid media={post().media} sensitive />
          </div>
        )}
      </Show>
      <Show
        when={!confirming()}
        fallback={
          <div class="confirm" role="group" aria-label={translate('banAuthor', { name: r().author })}>
            <p>{translate('banConfirm', { name: r().author })}</p>
            <div class="row">
              <button type="button" class="secondary" disabled={props.busy} onClick={() => setConfirming(false)}>
                {translate('cancel')}
              </button>
              <button
                type="button"
                class="primary danger"
                disabled={props.busy}
                onClick={() =>
                  props.act(async () => {
                    await banAuthor(r().author);
                    await synchronise();
                  })
                }
              >
                {translate('banAuthor', { name: r().author })}
              </button>
            </div>
          </div>
        }
      >
        <div class="row report-actions">
          <button
            type="button"
            class="secondary"
            disabled={props.busy}
            onClick={() =>
              props.act(async () => {
                await moderatePost(r().post, 'hide');
                await synchronise();
              })
            }
          >
            {translate('hidePost')}
          </button>
          <button type="button" class="secondary danger-text" disabled={props.busy} onClick={() => setConfirming(true)}>
            {translate('banAuthor', { name: r().author })}
          </button>
          <button type="button" class="secondary" disabled={props.busy} onClick={() => props.act(() => moderatePost(r().post, 'dismiss'))}>
            {translate('dismiss')}
          </button>
        </div>
      </Show>
    </li>
  );
}

export function ModerationView(): JSX.Element {
  const [queue, setQueue] = createSignal<QueuedReport[] | null>(null);
  const [busy, setBusy] = createSignal(false);
  const reload = async () => {
    try {
      setQueue(await moderationQueue());
    } catch (error) {
      console.warn('could not read the moderation queue', error);
      setQueue((q) => q ?? []);
    }
  };
  const act = (run: () => Promise<void>) => {
    setBusy(true);
    run()
      .catch((error: unknown) => console.warn('moderation action failed', error))
      .finally(() => void reload().finally(() => setBusy(false)));
  };
  onMount(() => void reload());
  return (
    <div class="social-view moderation-view" role="region" aria-labelledby="moderation-title">
      <header class="pane-head social-head">
        <h1 id="moderation-title" class="list-title">
          {translate('moderation')}
        </h1>
      </header>
      <div class="social-scroll" ref={scrollsToTop}>
        <p class="hint">{translate('moderationHint')}</p>
        <Show when={queue()} fallback={<p class="empty-list">{translate('loading')}</p>}>
          {(list) => (
            <Show when={list().length} fallback={<p class="empty-list">{translate('queueEmpty')}</p>}>
              <ul class="report-list">
                <For each={list()}>{(report) => <Report report={report} busy={busy()} act={act} />}</For>
              </ul>
            </Show>
          )}
        </Show>
      </div>
    </div>
  );
}
