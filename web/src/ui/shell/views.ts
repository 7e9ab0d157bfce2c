// What the shell reads of the current view (the feed state keeps it, with the address) and
// the settings dialog's flag.
import { createSignal } from 'solid-js';
import { feed, type FeedView } from '../../app/social/state';

export type View = FeedView;
export type ViewName = FeedView['name'];
export { showView } from '../../app/social/nav';

export const currentView = (): View => feed.view;

const [settings, setSettings] = createSignal(false);

/** The settings dialog is open (the rail's and the phone list's settings buttons open it). */
export const settingsOpen = settings;
export const openSettings = (): void => void setSettings(true);
export const closeSettings = (): void => void setSettings(false);

/** The tab of the phone bar for the current view, or null when it is none of them (another person's profile, a post, moderation). */
export function currentTab(v: View, me: string): 'feed' | 'search' | 'notifications' | 'chats' | 'profile' | null {
  if (v.name === 'profile') return v.username === me ? 'profile' : null;
  if (v.name === 'feed' || v.name === 'search' || v.name === 'notifications' || v.name === 'chats') return v.name;
  return null;
}
