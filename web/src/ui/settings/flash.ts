import { createSignal, onCleanup, type Accessor } from 'solid-js';

/** How long a button reads "Copied" after a copy. */
export const COPIED_MS = 1500;

/** A flag that turns on when flashed and off `ms` after the latest flash. */
export function createFlash(ms = COPIED_MS): [Accessor<boolean>, () => void] {
  const [on, setOn] = createSignal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const flash = () => {
    clearTimeout(timer);
    setOn(true);
    timer = setTimeout(() => setOn(false), ms);
  };
  onCleanup(() => clearTimeout(timer));
  return [on, flash];
}
