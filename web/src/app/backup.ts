// The save chain's companion: after every save of an active client the history backup is
// sealed under the recovery secret and uploaded 5 s later, in 60000-byte chunks. Restoring
// downloads the chunks, opens them and merges the backed-up chats into the local ones.
import { unwrap } from 'solid-js/store';
import { decode, encode } from '../store/json';
import { state, setState } from './state';
import { cancel, client, later, live, rt, type Runtime } from './runtime';
import type { Chat } from './types';

export const BACKUP_DELAY_MS = 5000;
export const CHUNK_BYTES = 60000;

/** Save (the store's save chain), then restart the backup timer. */
export async function save(): Promise<void> {
  const r = rt();
  const saving = r.session.save();
  try {
    await saving;
  } finally {
    if (live() === r && r.session.client.isActive) scheduleBackup();
  }
}

export function scheduleBackup(): void {
  const r = rt();
  cancel(r.backupTimer);
  r.backupTimer = later(() => {
    r.backupTimer = null;
    // Uploads wait for the server's backup to be merged in: a backup falling due meanwhile
    // tries the restore again instead.
    if (state.restorePending) void retryRestore(r);
    else makeBackup().catch((error: unknown) => console.warn('backup failed', error));
  }, BACKUP_DELAY_MS);
}

export function backupDocument(): unknown {
  return { chats: state.chats, order: state.order, keys: rt().backupKeys() };
}

/** Seals and uploads the whole history now; each chunk waits for the previous one's reply. */
export async function makeBackup(): Promise<void> {
  const r = live();
  if (!r || !r.session.client.isActive || state.restorePending) return;
  cancel(r.backupTimer);
  r.backupTimer = null;
  const sealed = client().sealBackup(encode(backupDocument()));
  const total = Math.max(1, Math.ceil(sealed.length / CHUNK_BYTES));
  const version = Date.now();
  for (let i = 0; i < total; i++) {
    await r.wire('home', 'framePutBackup', version, i, total, sealed.subarray(i * CHUNK_BYTES, (i + 1) * CHUNK_BYTES));
  }
}

interface BackupDocument {
  chats?: Record<string, Chat>;
  order?: string[];
  keys?: Record<string, Uint8Array>;
}

export interface Merged {
  chats: Record<string, Chat>;
  order: string[];
  keys: Record<string, Uint8Array>;
}

/** Local state wins: backed-up chats and messages fill in what this device lacks. */
export function mergeBackup(
  local: { chats: Record<string, Chat>; order: string[]; keys: Record<string, Uint8Array> },
  backup: BackupDocument,
): Merged {
  const chats: Record<string, Chat> = { ...local.chats };
  for (const [id, theirs] of Object.entries(backup.chats ?? {})) {
    const ours = chats[id];
    if (!ours) {
      chats[id] = theirs;
      continue;
    }
    const known = new Set(ours.messages.map((m) => m.id));
    chats[id] = {
      ...ours,
      messages: [...(theirs.messages ?? []).filter((m) => !known.has(m.id)), ...ours.messages],
      request: ours.request && !!theirs.request,
    };
  }
  const order = [...local.order];
  for (const id of backup.order ?? []) if (!order.includes(id) && chats[id]) order.push(id);
  const keys = { ...(backup.keys ?? {}), ...local.keys };
  return { chats, order, keys };
}

/** How often a download starts over because another device uploaded a new backup meanwhile. */
export const DOWNLOAD_ATTEMPTS = 3;

/** Reports a download's progress: pieces received of the backup's total. */
export type Progress = (received: number, total: number) => void;

/** Another device's upload replaced the backup while its pieces were coming down. */
class BackupReplaced extends Error {
  constructor() {
    super('the backup was replaced during the download');
  }
}

/**
 * One download of the backup's pieces. Every reply names the upload it belongs to (its
 * version): a piece of another upload, or a missing one (a shorter backup replaced it), means
 * the backup changed under us.
 */
async function downloadBackup(progress: Progress): Promise<Uint8Array> {
  const r = rt();
  const first = await r.wire('home', 'frameGetBackup', 0);
  const total = Number(first.total ?? 1);
  const version = first.version;
  const parts: Uint8Array[] = [first.data as Uint8Array];
  progress(1, total);
  for (let i = 1; i < total; i++) {
    let piece;
    try {
      piece = await r.wire('home', 'frameGetBackup', i);
    } catch (error) {
      if ((error as { kind?: unknown } | null)?.kind === 'notFound') throw new BackupReplaced();
      throw error;
    }
    if (piece.version !== version || Number(piece.total ?? 1) !== total) throw new BackupReplaced();
    parts.push(piece.data as Uint8Array);
    progress(i + 1, total);
  }
  const sealed = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    sealed.set(p, at);
    at += p.length;
  }
  return sealed;
}

/**
 * Downloads, opens and merges the server's backup; throws when there is none. A download
 * that met a newer upload, or whose pieces do not open together, starts over from the first
 * piece a few times.
 */
export async function restoreBackup(progress: Progress = () => undefined): Promise<Record<string, Uint8Array>> {
  const r = rt();
  let plain: Uint8Array | undefined;
  for (let attempt = 1; !plain; attempt++) {
    try {
      plain = client().openBackup(await downloadBackup(progress));
    } catch (error) {
      const retry = error instanceof BackupReplaced || (error instanceof Error && error.message.includes('malformed data'));
      if (!retry || attempt >= DOWNLOAD_ATTEMPTS) throw error;
      console.warn('backup download starts over', error);
    }
  }
  const backup = decode<BackupDocument>(plain);
  const merged = mergeBackup(
    { chats: structuredClone(unwrap(state.chats)), order: [...state.order], keys: r.backupKeys() },
    backup,
  );
  setState({ chats: merged.chats, order: merged.order });
  return merged.keys;
}

/** Restore attempts in a row before the next backup falling due tries again. */
export const RESTORE_ATTEMPTS = 3;
/** The pause before the second attempt; it grows by as much for each further one. */
export const RESTORE_PAUSE_MS = 2000;

type KeysHook = (keys: Record<string, Uint8Array>) => void;
let keysHook: KeysHook = () => undefined;
let retryQueued: Runtime | null = null;

/** A failure that may pass: the connection dropped or timed out, the server refused for now, an upload came between. */
function passing(error: unknown): boolean {
  if (error instanceof BackupReplaced) return true;
  const kind = (error as { kind?: unknown } | null)?.kind;
  if (typeof kind === 'string') return kind !== 'notFound';
  return error instanceof Error && (error.message === 'disconnected' || error.message === 'timeout');
}

/**
 * Restores the server's backup before this device uploads one of its own: until it is merged
 * in, an upload would replace the account's fuller history with the little this device has.
 * The hold is part of the saved history, so a reload keeps it. A failure that may pass is
 * tried again (each request waits for the home connection to reconnect), a few times now and
 * then each time a backup falls due. No backup on the server, or one that does not open
 * (nothing in it can be read by any device), lifts the hold.
 */
export async function restoreFirst(onKeys: KeysHook, progress?: Progress): Promise<void> {
  const r = rt();
  keysHook = onKeys;
  setState('restorePending', true);
  for (let attempt = 1; ; attempt++) {
    try {
      onKeys(await restoreBackup(progress));
      setState('restorePending', false);
      return;
    } catch (error) {
      console.warn('no backup restored', error);
      if (!passing(error)) {
        setState('restorePending', false);
        return;
      }
    }
    if (attempt >= RESTORE_ATTEMPTS) return;
    await new Promise<void>((resume) => later(resume, RESTORE_PAUSE_MS * attempt));
    if (live() !== r) return;
  }
}

/** A backup fell due while the restore is still owed: try it again on the receive chain. */
function retryRestore(r: Runtime): Promise<unknown> | undefined {
  if (retryQueued === r) return;
  retryQueued = r;
  return r.receive.run(async () => {
    retryQueued = null;
    if (live() !== r || !state.restorePending) return;
    await restoreFirst(keysHook);
    // Saved (and so the upload scheduled) only once the hold is lifted: a restore that still
    // fails waits for the next change to be saved instead of trying again forever.
    if (live() === r && !state.restorePending) await save();
  });
}

/**
 * The local history was found damaged at the start, or a restore was still owed from the last
 * run: merge the server's backup back in before any upload could replace it.
 */
export function recoverHistory(onKeys: KeysHook = () => undefined): Promise<unknown> {
  const r = rt();
  setState('restorePending', true);
  return r.receive.run(async () => {
    await restoreFirst(onKeys);
    if (live() === r) await save();
  });
}
