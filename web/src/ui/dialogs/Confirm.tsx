import { onMount, type JSX } from 'solid-js';
import { translate } from '../../i18n';

/**
 * An inline "are you sure": the question, Cancel, and the action in danger colours. It takes
 * the place of the button that asked, so the focus moves to Cancel rather than out of the dialog.
 */
export function Confirm(props: { label: string; question: string; action: string; busy?: boolean; onCancel: () => void; onConfirm: () => void }): JSX.Element {
  let cancel!: HTMLButtonElement;
  onMount(() => cancel.focus());
  return (
    <div class="confirm" role="group" aria-label={props.label}>
      <p>{props.question}</p>
      <div class="row">
        <button type="button" class="secondary" ref={cancel} onClick={() => props.onCancel()}>
          {translate('cancel')}
        </button>
        <button type="button" class="danger" disabled={props.busy} onClick={() => props.onConfirm()}>
          {props.action}
        </button>
      </div>
    </div>
  );
}
