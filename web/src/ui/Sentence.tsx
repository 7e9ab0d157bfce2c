import { Show, type JSX } from 'solid-js';
import { translateAround, type MessageKey, type Vars } from '../i18n';

/**
 * A message whose variable `whole` is an address or a username: that word wraps to the next
 * line as a whole instead of breaking at a hyphen inside it ("long-" / "name@example.org").
 */
export function Sentence(props: { message: MessageKey; vars: Vars; whole: string }): JSX.Element {
  const parts = () => translateAround(props.message, props.vars, props.whole);
  return (
    <>
      {parts().before}
      <Show when={parts().word}>
        <span class="whole-word">{parts().word}</span>
      </Show>
      {parts().after}
    </>
  );
}
