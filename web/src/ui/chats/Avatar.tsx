import { type JSX } from 'solid-js';
import type { Chat } from '../../app/types';

export function Avatar(props: { chat: Chat; size?: 'small' | 'normal' | 'large' }): JSX.Element {
  return (
    <span class={`avatar ${props.size ?? 'normal'}`} classList={{ group: !!props.chat.group }} aria-hidden="true">
      {props.chat.title.slice(0, 1).toUpperCase()}
    </span>
  );
}
