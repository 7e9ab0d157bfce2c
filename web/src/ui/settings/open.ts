import { createSignal } from 'solid-js';

// Whether the settings dialog is open; the rail, the tab bar and the chat list open it.
const [open, setOpen] = createSignal(false);

export const settingsOpen = open;
export const openSettings = () => setOpen(true);
export const closeSettings = () => setOpen(false);
