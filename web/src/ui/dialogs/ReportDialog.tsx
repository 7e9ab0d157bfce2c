// Reporting someone's public post: one reason, sent without the reporter's name.
import { createSignal, For, Match, Show, Switch, type JSX } from 'solid-js';
import { reportPost, type ReportReason } from '../../app/social/load';
import { translate } from '../../i18n';
import { closeReport, reportTarget } from '../feed/overlays';
import { Dialog } from './Dialog';

const REPORT_REASONS: readonly ReportReason[] = ['spam', 'abuse', 'illegal', 'unmarked18', 'other'];

export function ReportDialog(props: { post: string; author: string; onClose: () => void }): JSX.Element {
  const [reason, setReason] = createSignal<ReportReason>('spam');
  const [phase, setPhase] = createSignal<'choose' | 'sending' | 'failed' | 'sent'>('choose');
  const send = async () => {
    setPhase('sending');
    try {
      await reportPost(props.post, reason());
      setPhase('sent');
    } catch {
      setPhase('failed');
    }
  };
  return (
    <Dialog title={translate('reportTitle', { name: props.author })} onClose={props.onClose}>
      <Switch>
        <Match when={phase() === 'sent'}>
          <p class="dialog-text" role="status">
            {translate('reportThanks')}
          </p>
          <div class="dialog-actions">
            <button type="button" class="primary" onClick={() => props.onClose()}>
              {translate('done')}
            </button>
          </div>
        </Match>
        <Match when={phase() !== 'sent'}>
          <form
            class="dialog-form"
            onSubmit={(e) => {
              e.preventDefault();
              void send();
            }}
          >
            <fieldset class="reasons">
              <legend class="sr-only">{translate('report')}</legend>
              <For each={REPORT_REASONS}>
                {(r) => (
                  <label class="reason">
                    <input type="radio" name="reason" value={r} checked={reason() === r} onChange={() => setReason(r)} />
                    <span>{translate(`reason_${r}`)}</span>
                  </label>
                )}
              </For>
            </fieldset>
            <p class="hint">{translate('reportHint')}</p>
            {phase() === 'failed' && (
              <p class="error-line" role="alert">
                {translate('reportFailed')}
              </p>
            )}
            <div class="dialog-actions">
              <button type="submit" class="primary danger" disabled={phase() === 'sending'}>
                {translate('report')}
              </button>
            </div>
          </form>
        </Match>
      </Switch>
    </Dialog>
  );
}

/** The report dialog of the post a card asked to report (shown once, beside the views). */
export function ReportOverlay(): JSX.Element {
  return (
    <Show when={reportTarget()}>
      {(post) => <ReportDialog post={post().id} author={post().author} onClose={closeReport} />}
    </Show>
  );
}
