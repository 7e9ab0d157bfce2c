// Drafts: what the user typed in a chat's composer and has not sent, one text per chat. The
// state holds them as they are typed; the store record "drafts" (sealed like every record,
// never local or session storage: a draft is private text) follows half a second after the
// last change, or at once when a chat is left, a draft is sent or the page is hidden.
import { decode, encode } from '../store/json';
import { produce } from 'solid-js/store';
import { state, setState } from './state';
import { cancel, later, live } from './runtime';

export const DRAFTS_RECORD = 'drafts';
export const DRAFT_SAVE_MS = 500;

let pending: unknown = null;

export function draftOf(chatId: string): string {
  return state.drafts[chatId] ?? '';
}

function setDraft(chatId: string, text: string | undefined): void {
  setState(
    'drafts',
    produce((drafts) => {
      if (text === undefined) delete drafts[chatId];
      else drafts[chatId] = text;
    }),
  );
}

/** Keeps `text` as the chat's draft (a blank text removes it); the record is written soon. */
export function keepDraft(chatId: string, text: string): void {
  const next = text.trim() ? text : undefined;
  if (state.drafts[chatId] === next) return;
  setDraft(chatId, next);
  cancel(pending);
  pending = later(() => {
    pending = null;
    writeDrafts();
  }, DRAFT_SAVE_MS);
}

/** Removes the chat's draft and writes the record now (sent, or the chat is gone). */
export function dropDraft(chatId: string): void {
  if (state.drafts[chatId] === undefined) return;
  setDraft(chatId, undefined);
  flushDrafts(true);
}

/** The old chat's draft goes with it into the chat that replaces it, unless that one has its own. */
export function moveDraft(oldId: string, newId: string): void {
  const old = state.drafts[oldId];
  if (old !== undefined && state.drafts[newId] === undefined) setDraft(newId, old);
}

/** Writes a change still waiting for its timer now (or in any case with `always`). */
export function flushDrafts(always = false): void {
  if (pending === null && !always) return;
  cancel(pending);
  pending = null;
  writeDrafts();
}

function writeDrafts(): void {
  const r = live();
  if (!r) return;
  // In turn with the saves, so an older copy never lands over a newer one; the bytes are
  // taken when the write's turn comes. A failed write is repeated whole by the next one.
  r.session.saves
    .write(DRAFTS_RECORD, () => encode({ ...state.drafts }))
    .catch((error: unknown) => console.warn('could not write drafts', error));
}

/**
 * The stored drafts, from the record's bytes: anything that is not a map of chat ids to texts
 * reads as no drafts, and with `known` only the drafts of those chats are kept. A draft is
 * never worth failing a start for.
 */
export function readDrafts(bytes: Uint8Array | null, known?: Record<string, unknown>): Record<string, string> {
  if (!bytes) return {};
  let stored: unknown;
  try {
    stored = decode(bytes);
  } catch (error) {
    console.warn('drafts record unreadable', error);
    return {};
  }
  const drafts: Record<string, string> = {};
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return drafts;
  for (const [id, text] of Object.entries(stored)) {
    if (typeof text === 'string' && text.trim() && (!known || Object.hasOwn(known, id))) drafts[id] = text;
  }
  return drafts;
}

/** Writes what is waiting whenever the page is hidden (it may not come back); returns the undo. */
export function flushWhenHidden(): () => void {
  if (typeof document === 'undefined') return () => undefined;
  const hidden = () => document.visibilityState === 'hidden' && flushDrafts();
  document.addEventListener('visibilitychange', hidden);
  return () => document.removeEventListener('visibilitychange', hidden);
}
