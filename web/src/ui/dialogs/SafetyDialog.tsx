import { type JSX } from 'solid-js';
import { safetyNumber } from '../../app/safety';
import { translate } from '../../i18n';
import { Dialog } from './Dialog';
import type { Chat } from '../../app/types';

/** Groups of five digits, as people read them out to each other. */
export function safetyGroups(digits: string): string[] {
  return digits.replace(/\s+/g, '').match(/.{1,5}/g) ?? [];
}

export function SafetyDialog(props: { chat: Chat; onClose: () => void }): JSX.Element {
  const number = safetyNumber(props.chat.id);
  return (
    <Dialog title={translate('safetyTitle')} onClose={props.onClose}>
      <p class="fine dialog-text">{translate(props.chat.group ? 'groupSafetyBody' : 'safetyBody', { name: props.chat.title })}</p>
      <p class="safety-number" aria-label={translate('safetyTitle')} data-number={number}>
        {safetyGroups(number).join(' ')}
      </p>
    </Dialog>
  );
}
