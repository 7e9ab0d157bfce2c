import { Show, type JSX } from 'solid-js';
import { state } from '../../app/state';
import { translate } from '../../i18n';

/** A joining device's history download: pieces received of the total, indeterminate before the first. */
export function HistoryProgress(): JSX.Element {
  const label = () => translate('historyDownload');
  return (
    <Show when={state.restoreProgress}>
      {(p) => (
        <Show when={p().total > 0} fallback={<progress class="history-progress" aria-label={label()} />}>
          <progress class="history-progress" aria-label={label()} max={p().total} value={p().received} />
        </Show>
      )}
    </Show>
  );
}
