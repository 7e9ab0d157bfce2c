// Sending attachments from the composer: each file is prepared, uploaded as a blob with its
// progress, then sent as a chat message. An upload in progress or failed is kept in `uploads`
// under its chat, so the conversation can show it where the message will appear, with its
// percentage, its failure, and retry or cancel.
import { createStore, produce } from 'solid-js/store';
import type { MessageKey } from '../i18n';
import { Blobs, CHAT_KEEP_DAYS, MediaError, type MediaCrypto, type MediaReference } from '../net/blobs';
import { PrepareError } from '../media/rules';
import type { PreparedMedia } from '../media/prepare';
import { sendMessage } from './conversation';
import { randomHex, rt } from './runtime';
import { state } from './state';
import type { Attachment } from './types';

export interface Upload {
  id: string;
  chatId: string;
  kind: Attachment['kind'];
  name: string;
  /** The prepared media's local URL, for showing it at once (empty while preparing). */
  local: string;
  phase: 'preparing' | 'uploading' | 'failed';
  done: number;
  total: number;
  /** Set when failed: "fileTooBig" or "fileFailed". */
  error?: MessageKey;
}

export const [uploads, setUploads] = createStore<Record<string, Upload>>({});

/** How a picked file is prepared; the browser's pipeline unless a test says otherwise. */
export interface Preparer {
  photo(file: File): Promise<PreparedMedia>;
  file(file: File): Promise<PreparedMedia>;
}

let preparer: Preparer | null = null;
let blobs: Blobs | null = null;
let blobsFor: unknown = null;
interface Job {
  file: File;
  text: string;
  replyTo: string | null;
  stop: AbortController;
  voice?: PreparedMedia;
  /** The object URL of what this job prepared, held until the upload's bubble goes away. */
  local?: string;
}

const jobs = new Map<string, Job>();

/** Lets go of a job's local preview URL; the next one prepared (a retry) takes its place. */
function dropLocal(job: Job, keep?: string): void {
  if (job.local && job.local !== keep) URL.revokeObjectURL(job.local);
  job.local = keep;
}

export function setPreparer(p: Preparer | null): void {
  preparer = p;
}

async function pipeline(): Promise<Preparer> {
  if (preparer) return preparer;
  const m = await import('../media/prepare');
  return { photo: (f) => m.preparePhoto(f), file: (f) => m.prepareFile(f) };
}

/** The page's blob transfers (one download cache per running session). */
export function mediaBlobs(): Blobs {
  const r = rt();
  if (!blobs || blobsFor !== r) {
    blobs = new Blobs(r.wire, r.core as unknown as MediaCrypto);
    blobsFor = r;
  }
  return blobs;
}

/** Images other than GIF are sent as photos; the rest as files (videos as they are). */
export function kindOf(file: { type: string }): Attachment['kind'] {
  if (file.type.startsWith('image/') && file.type !== 'image/gif') return 'photo';
  return file.type.startsWith('video/') ? 'video' : 'file';
}

export function attachmentOf(ref: MediaReference, kind: Attachment['kind'], name: string, waveform?: Uint8Array): Attachment {
  return {
    kind, blob: ref.blob, key: ref.key, mime: ref.mime, name, size: ref.size,
    width: ref.width, height: ref.height, durationMs: ref.durationMs,
    preview: kind === 'voice' ? new Uint8Array(0) : ref.preview,
    waveform: waveform ?? new Uint8Array(0),
  };
}

function failureKey(error: unknown): MessageKey {
  const kind = (error as { kind?: unknown })?.kind;
  return kind === 'tooBig' ? 'fileTooBig' : 'fileFailed';
}

async function run(id: string): Promise<boolean> {
  const job = jobs.get(id);
  const entry = uploads[id];
  if (!job || !entry) return false;
  const set = (fields: Partial<Upload>) => setUploads(id, fields);
  try {
    set({ phase: 'preparing', done: 0, total: 0, error: undefined });
    let prepared = job.voice;
    if (!prepared) {
      const p = await pipeline();
      prepared = entry.kind === 'photo' ? await p.photo(job.file) : await p.file(job.file);
    }
    dropLocal(job, prepared.local);
    if (job.stop.signal.aborted) throw new MediaError('cancelled');
    set({ phase: 'uploading', local: prepared.local });
    const ref = await mediaBlobs().upload(prepared, {
      keep: CHAT_KEEP_DAYS,
      signal: job.stop.signal,
      onProgress: (done, total) => set({ done, total }),
    });
    const waveform = entry.kind === 'voice' ? prepared.preview : undefined;
    const attachment = attachmentOf(ref, entry.kind, entry.kind === 'photo' || entry.kind === 'voice' ? '' : entry.name, waveform);
    const sent = await sendMessage(job.text, job.replyTo, attachment, entry.chatId);
    if (!sent) throw new Error('not sent');
    finish(id);
    return true;
  } catch (error) {
    if (job.stop.signal.aborted) {
      finish(id);
      return false;
    }
    if (!(error instanceof PrepareError) && !(error instanceof MediaError)) console.warn('attachment not sent', error);
    set({ phase: 'failed', error: failureKey(error) });
    return false;
  }
}

function finish(id: string): void {
  const job = jobs.get(id);
  if (job) dropLocal(job);
  jobs.delete(id);
  setUploads(produce((all) => void delete all[id]));
}

function begin(chatId: string, kind: Attachment['kind'], name: string, file: File, text: string, replyTo: string | null, voice?: PreparedMedia): string {
  const id = randomHex(8);
  jobs.set(id, { file, text, replyTo, stop: new AbortController(), voice, local: voice?.local });
  setUploads(id, { id, chatId, kind, name, local: voice?.local ?? '', phase: 'preparing', done: 0, total: 0 });
  return id;
}

/**
 * Sends picked files to the open chat, in order. With one file the text goes with it; the
 * first carries the reply target. A failure stops the rest; true when all were sent.
 */
export async function sendFiles(
  files: readonly File[], text = '', replyTo: string | null = null, onFile?: (index: number, id: string) => void,
): Promise<boolean> {
  const chatId = state.active;
  if (!chatId || files.length === 0) return false;
  for (const [i, file] of files.entries()) {
    const id = begin(chatId, kindOf(file), file.name, file, files.length === 1 ? text : '', i === 0 ? replyTo : null);
    onFile?.(i, id);
    if (!(await run(id))) return false;
  }
  return true;
}

/** Sends a finished voice recording (its preview holds the 48 levels) to the chat it was recorded in. */
export async function sendVoice(recording: PreparedMedia, onStart?: (id: string) => void, chatId = state.active): Promise<boolean> {
  if (!chatId) {
    URL.revokeObjectURL(recording.local);
    return false;
  }
  const file = new File([recording.bytes as BlobPart], 'voice', { type: recording.mime });
  const id = begin(chatId, 'voice', '', file, '', null, recording);
  onStart?.(id);
  return run(id);
}

/** Tries a failed upload again, from a fresh blob. */
export function retryUpload(id: string): Promise<boolean> {
  const job = jobs.get(id);
  if (!job || uploads[id]?.phase !== 'failed') return Promise.resolve(false);
  job.stop = new AbortController();
  return run(id);
}

/** Stops an upload (or drops a failed one); nothing is sent. */
export function cancelUpload(id: string): void {
  const job = jobs.get(id);
  if (!job) return;
  job.stop.abort();
  if (uploads[id]?.phase === 'failed') finish(id);
}

/** The chat's uploads not yet sent, oldest first. */
export function uploadsOf(chatId: string): Upload[] {
  return Object.values(uploads).filter((u) => u.chatId === chatId);
}
