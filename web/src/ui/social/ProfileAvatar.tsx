// A person's round picture: their published avatar (its preview until the image arrives), or
// the first letter of their name.
import { onMount, Show, type JSX } from 'solid-js';
import { feed } from '../../app/social/state';
import { loadProfile } from '../../app/social/load';
import { shownImage } from './images';

export function ProfileAvatar(props: { username: string; size?: 'small' | 'normal' | 'large' | 'huge' }): JSX.Element {
  onMount(() => {
    if (!(props.username in feed.profiles)) void loadProfile(props.username).catch(() => undefined);
  });
  const src = shownImage(() => feed.profiles[props.username]?.avatar);
  return (
    <span class={`avatar ${props.size ?? 'normal'}`} aria-hidden="true">
      <Show when={src()} fallback={props.username.slice(0, 1).toUpperCase()}>
        <img src={src()} alt="" />
      </Show>
    </span>
  );
}
