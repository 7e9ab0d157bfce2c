import { type JSX } from 'solid-js';
import { translate } from '../../i18n';

/** An inline "are you sure": the question, Cancel, and the action in danger colours. */
export function Confirm(props: { label: string; question: string; action: string; busy?: boolean; onCancel: () => void; onConfirm: () => void }): JSX.Element {
  return (
    <div class="confirm" role="group" aria-label={props.label}>
      <p>{props.question}</p>
      <div class="row">
        <button type="button" class="secondary" onClick={() => props.onCancel()}>
          {translate('cancel')}
        </button>
        <button type="button" class="danger" disabled={props.busy} onClick={() => props.onConfirm()}>
          {props.action}
        </button>
      </div>
    </div>
  );
}
