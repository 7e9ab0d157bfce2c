// The one tip the chat list may show: turning on notifications in the installed app, else
// installing it (or, on iPhone and iPad, how to add it to the home screen). A dismissed tip
// stays away for every profile of this browser.
import { createSignal } from 'solid-js';
import { readStored, writeStored } from './storage';

export type TipName = 'push' | 'install' | 'ios';

const PREFIX = 'velt:tip:';

// Local storage is not reactive: a dismissal bumps this so the list looks again.
const [dismissals, setDismissals] = createSignal(0);

export function tipDismissed(name: TipName): boolean {
  dismissals();
  return readStored(PREFIX + name) === '1';
}

export function dismissTip(name: TipName): void {
  writeStored(PREFIX + name, '1');
  setDismissals((n) => n + 1);
}

export interface TipContext {
  standalone: boolean;
  push: boolean;
  installAvailable: boolean;
  ios: boolean;
}

export function chooseTip(c: TipContext, dismissed: (name: TipName) => boolean = tipDismissed): TipName | null {
  if (c.standalone) return !c.push && !dismissed('push') ? 'push' : null;
  if (c.installAvailable && !dismissed('install')) return 'install';
  if (c.ios && !dismissed('ios')) return 'ios';
  return null;
}
