// Sending attachments through the controller against a scripted wire: progress while the chunks
// go up, the message with its attachment afterwards, and a failure kept for retry or cancel.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialState, setState, state } from './state';
import { setRuntime } from './runtime';
import { cancelUpload, kindOf, retryUpload, sendFiles, setPreparer, uploads, uploadsOf } from './attachments';
import { fakeRuntime, refusal } from '../../tests/fake-runtime';
import type { JsContent } from './core';

const PIECE = 59984;
const sentContent: JsContent[] = [];
const client = {
  sendContent: (_chat: string, content: JsContent) => {
    sentContent.push(content);
    return [];
  },
};
const media = {
  encryptMedia: (plain: Uint8Array) => {
    const chunks: Uint8Array[] = [];
    for (let at = 0; at < plain.length; at += PIECE) chunks.push(plain.slice(at, at + PIECE));
    return { key: new Uint8Array(32).fill(7), chunks };
  },
  decryptMediaChunk: (_k: Uint8Array, _i: number, c: Uint8Array) => c,
};

function setup(failPut: (index: number, attempt: number) => boolean = () => false) {
  let attempt = 0;
  const progress: string[] = [];
  const env = fakeRuntime(client, (c) => {
    if (c.name === 'frameBlobStartFor') {
      attempt++;
      return { kind: 'blob', data: new Uint8Array(16).fill(attempt) };
    }
    if (c.name === 'frameBlobPut') {
      const id = uploadsOf('c')[0]?.id;
      if (id) progress.push(`${uploads[id]!.done}/${uploads[id]!.total}`);
      if (failPut(c.args[1] as number, attempt)) throw refusal('tooLarge');
      return {};
    }
  });
  Object.assign(env.runtime.core, media);
  return { ...env, progress };
}

const prepared = (file: File) =>
  file.arrayBuffer().then((b) => ({
    bytes: new Uint8Array(b), mime: file.type || 'application/octet-stream', width: 0, height: 0, durationMs: 0,
    preview: new Uint8Array(0), local: 'blob:local',
  }));

beforeEach(() => {
  sentContent.length = 0;
  setState(initialState());
  setState({ me: 'alice', phase: 'ready', active: 'c' });
  setState('chats', { c: { id: 'c', title: 'bob', fingerprints: [], messages: [], unread: 0, request: false } });
  setPreparer({ photo: (f) => prepared(f).then((m) => ({ ...m, mime: 'image/webp', width: 4, height: 3 })), file: prepared });
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  setPreparer(null);
  setRuntime(null);
  vi.restoreAllMocks();
});

describe('attachments', () => {
  it('chooses photo for images other than GIF, video for videos, file otherwise', () => {
    expect(['image/jpeg', 'image/gif', 'video/mp4', 'application/pdf', ''].map((type) => kindOf({ type }))).toEqual(
      ['photo', 'file', 'video', 'file', 'file'],
    );
  });

  it('uploads with keep 30, shows progress, then sends the message with its attachment', async () => {
    const { calls, progress } = setup();
    const file = new File([new Uint8Array(2 * PIECE + 1)], 'report.pdf', { type: 'application/pdf' });
    expect(await sendFiles([file], 'see this', 'r'.repeat(32))).toBe(true);
    expect(calls.find((c) => c.name === 'frameBlobStartFor')!.args).toEqual([2 * PIECE + 1, 3, 30]);
    expect(progress).toEqual(['0/0', '1/3', '2/3']);
    expect(uploadsOf('c')).toEqual([]);
    const m = state.chats.c!.messages[0]!;
    expect(m).toMatchObject({ text: 'see this', replyTo: 'r'.repeat(32), mine: true });
    expect(m.attachment).toMatchObject({ kind: 'file', name: 'report.pdf', blob: '01'.repeat(16), size: 2 * PIECE + 1, mime: 'application/pdf' });
    expect(sentContent[0]).toMatchObject({ type: 'message', attachment: { blob: '01'.repeat(16) } });
  });

  it('sends to the chat the file was picked in when another chat is opened meanwhile', async () => {
    setup((index) => {
      if (index === 1) setState('active', 'd');
      return false;
    });
    setState('chats', 'd', { id: 'd', title: 'carol', fingerprints: [], messages: [], unread: 0, request: false });
    expect(await sendFiles([new File([new Uint8Array(2 * PIECE)], 'late.bin')])).toBe(true);
    expect(state.chats.c!.messages.map((m) => m.attachment?.name)).toEqual(['late.bin']);
    expect(state.chats.d!.messages).toEqual([]);
  });

  it('keeps a failed upload on the chat with its message, and sends it on retry from a new blob', async () => {
    const { calls } = setup((index, attempt) => attempt === 1 && index === 1);
    const files = [new File([new Uint8Array(3 * PIECE)], 'a.png', { type: 'image/png' }), new File([new Uint8Array(5)], 'b.txt')];
    expect(await sendFiles(files, 'ignored with two files')).toBe(false);
    const [failed] = uploadsOf('c');
    expect(failed).toMatchObject({ phase: 'failed', error: 'fileFailed', kind: 'photo', done: 1, total: 3 });
    expect(state.chats.c!.messages).toHaveLength(0);
    expect(calls.filter((c) => c.name === 'frameBlobStartFor')).toHaveLength(1); // the second file waits

    expect(await retryUpload(failed!.id)).toBe(true);
    expect(state.chats.c!.messages[0]!.attachment).toMatchObject({ kind: 'photo', name: '', blob: '02'.repeat(16), width: 4, mime: 'image/webp' });
    expect(state.chats.c!.messages[0]!.text).toBe('');
  });

  it('shows fileTooBig for a refused size and drops a cancelled upload without sending', async () => {
    const { calls } = setup((index) => {
      if (index === 1) cancelUpload(uploadsOf('c')[0]!.id);
      return false;
    });
    setPreparer({ photo: prepared, file: () => Promise.reject(Object.assign(new Error('tooBig'), { kind: 'tooBig' })) });
    expect(await sendFiles([new File([new Uint8Array(1)], 'x.bin')])).toBe(false);
    const [big] = uploadsOf('c');
    expect(big).toMatchObject({ phase: 'failed', error: 'fileTooBig' });
    cancelUpload(big!.id);
    expect(uploadsOf('c')).toEqual([]);

    setPreparer({ photo: prepared, file: prepared });
    expect(await sendFiles([new File([new Uint8Array(4 * PIECE)], 'y.bin')])).toBe(false);
    expect(calls.filter((c) => c.name === 'frameBlobPut').map((c) => c.args[1])).toEqual([0, 1]);
    expect(uploadsOf('c')).toEqual([]);
    expect(state.chats.c!.messages).toHaveLength(0);
  });

  it('releases each local preview once its bubble is gone, keeping the shown one through a retry', async () => {
    const revoked: string[] = [];
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
    let made = 0;
    const numbered = (f: File) => prepared(f).then((m) => ({ ...m, local: `blob:${++made}` }));
    setPreparer({ photo: numbered, file: numbered });
    setup((index, attempt) => attempt === 1 && index === 1);

    expect(await sendFiles([new File([new Uint8Array(2 * PIECE)], 'a.png', { type: 'image/png' })])).toBe(false);
    const [failed] = uploadsOf('c');
    expect(failed!.local).toBe('blob:1');
    expect(revoked).toEqual([]); // the failed bubble still shows it
    expect(await retryUpload(failed!.id)).toBe(true);
    expect(revoked).toEqual(['blob:1', 'blob:2']);

    setup((index) => {
      if (index === 1) cancelUpload(uploadsOf('c')[0]!.id);
      return false;
    });
    expect(await sendFiles([new File([new Uint8Array(3 * PIECE)], 'b.bin')])).toBe(false);
    expect(revoked).toEqual(['blob:1', 'blob:2', 'blob:3']);
  });
});
