// A modal panel with a title and a close button; Escape and a click on the backdrop close it,
// and the focus stays inside while it is open. Dialogs can stack (a "New sign-in" over the
// settings): Escape closes only the one on top.
import { onCleanup, onMount, type JSX } from 'solid-js';
import { Portal } from 'solid-js/web';
import { translate } from '../../i18n';
import { CloseIcon } from '../icons';

let counter = 0;
/** The open dialogs, the one on top last. */
const open: number[] = [];

export function Dialog(props: { title: string; onClose: () => void; children: JSX.Element; role?: 'dialog' | 'alertdialog'; class?: string }): JSX.Element {
  let panel!: HTMLDivElement;
  const n = ++counter;
  const id = `dialog-title-${n}`;
  const before = document.activeElement as HTMLElement | null;
  // Escape closes it wherever the focus is (a button that became disabled drops it).
  const onEscape = (e: KeyboardEvent) => {
    if (e.key === 'Escape' && open[open.length - 1] === n) {
      e.preventDefault();
      props.onClose();
    }
  };
  open.push(n);
  document.addEventListener('keydown', onEscape);
  onCleanup(() => {
    document.removeEventListener('keydown', onEscape);
    open.splice(open.indexOf(n), 1);
  });
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Tab') {
      const list = Array.from(panel.querySelectorAll<HTMLElement>('button:not(:disabled), input:not(:disabled), textarea, [tabindex="0"]'));
      if (!list.length) return;
      const first = list[0];
      const last = list[list.length - 1];
      if (e.shiftKey && document.activeElement === first) (e.preventDefault(), last.focus());
      else if (!e.shiftKey && document.activeElement === last) (e.preventDefault(), first.focus());
    }
  };
  onMount(() => panel.querySelector<HTMLElement>('input, button.close')?.focus());
  onCleanup(() => before?.focus?.());
  return (
    // On the page itself, not inside a pane: a pane's backdrop filter would confine it.
    <Portal>
      <div class="overlay dialog-backdrop" onClick={(e) => e.target === e.currentTarget && props.onClose()}>
        <div class={`dialog card ${props.class ?? ''}`} role={props.role ?? 'dialog'} aria-modal="true" aria-labelledby={id} ref={panel} onKeyDown={onKey}>
          <header class="dialog-head">
            <h2 id={id} class="dialog-title">
              {props.title}
            </h2>
            <button type="button" class="icon close" aria-label={translate('close')} onClick={() => props.onClose()}>
              <CloseIcon />
            </button>
          </header>
          {props.children}
        </div>
      </div>
    </Portal>
  );
}
