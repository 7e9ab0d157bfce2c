// Per-chat drafts and their store record: written once after a pause in typing, at once when a
// chat goes; a merged chat takes the old draft; a record that is not a map of texts reads as
// no drafts.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialState, setState, state } from './state';
import { setRuntime, type Runtime } from './runtime';
import { dropChat, mergeChat } from './chats';
import { DRAFT_SAVE_MS, draftOf, keepDraft, readDrafts } from './drafts';
import { SaveChain } from '../store/save-chain';
import { encode } from '../store/json';
import type { Chat } from './types';

const chat = (id: string): Chat => ({ id, title: id, fingerprints: [], messages: [], unread: 0, request: false });

let written: Uint8Array[];
let saves: SaveChain;

/** The drafts record as the store last received it. */
const stored = () => readDrafts(written.at(-1) ?? null);
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  setState(initialState());
  setState('chats', { a: chat('a'), b: chat('b'), n: chat('n') });
  written = [];
  saves = new SaveChain(
    { put: async (key, bytes) => void (key === 'drafts' && written.push(bytes)) },
    () => ({}),
  );
  setRuntime({ session: { saves, timers: new Set() } } as unknown as Runtime);
});
afterEach(() => {
  setRuntime(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('drafts', () => {
  it('keeps one text per chat as typed and writes the record once, half a second after the last change', async () => {
    keepDraft('a', 'Hel');
    await vi.advanceTimersByTimeAsync(DRAFT_SAVE_MS - 100);
    keepDraft('a', 'Hello');
    keepDraft('b', 'Line one\nline two');
    await vi.advanceTimersByTimeAsync(DRAFT_SAVE_MS - 1);
    expect(written).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(written).toHaveLength(1);
    expect(stored()).toEqual({ a: 'Hello', b: 'Line one\nline two' });
    expect(draftOf('a')).toBe('Hello');

    // A blank text removes the draft, from the state and then from the record.
    keepDraft('a', '  \n ');
    expect(state.drafts).toEqual({ b: 'Line one\nline two' });
    expect(draftOf('a')).toBe('');
    await vi.advanceTimersByTimeAsync(DRAFT_SAVE_MS);
    expect(stored()).toEqual({ b: 'Line one\nline two' });
  });

  it('drops the draft of a chat that goes at once, and hands a re-keyed chat the old one', async () => {
    keepDraft('a', 'for a');
    keepDraft('b', 'for b');
    dropChat('b');
    await settle();
    // Written now, not after the pause; the waiting change of "a" went with it.
    expect(stored()).toEqual({ a: 'for a' });

    mergeChat('a', 'n');
    await settle();
    expect(state.drafts).toEqual({ n: 'for a' });
    expect(stored()).toEqual({ n: 'for a' });

    // A chat that has a draft of its own keeps it.
    setState('chats', 'a', chat('a'));
    keepDraft('a', 'older');
    mergeChat('a', 'n');
    expect(state.drafts).toEqual({ n: 'for a' });
  });

  it('reads a missing, damaged or foreign record as no drafts, and keeps only known chats when asked', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const text = (s: string) => new TextEncoder().encode(s);
    const cases: [string, Uint8Array | null, Record<string, string>][] = [
      ['missing', null, {}],
      ['not UTF-8', new Uint8Array([0xff, 0xfe, 0x7b]), {}],
      ['cut short', text('{"a":"hal'), {}],
      ['a list', encode(['a', 'b']), {}],
      ['a text', encode('a'), {}],
      ['mixed values', encode({ a: 5, b: 'kept', c: '  ', d: { x: 1 } }), { b: 'kept' }],
    ];
    for (const [name, bytes, drafts] of cases) expect(readDrafts(bytes), name).toEqual(drafts);
    expect(readDrafts(encode({ a: 'here', gone: 'away', constructor: 'x' }), { a: chat('a') })).toEqual({ a: 'here' });
  });
});
