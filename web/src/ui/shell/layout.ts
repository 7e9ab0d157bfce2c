import { createSignal } from 'solid-js';

/** Above 1180 px the rail shows its labels (the own name among them). */
const query = typeof window !== 'undefined' && window.matchMedia ? window.matchMedia('(min-width: 1181px)') : null;
const [labelled, setLabelled] = createSignal(query?.matches ?? true);
query?.addEventListener?.('change', (e) => setLabelled(e.matches));

export const railLabelled = labelled;
