// The chat composer: each chat's text kept as its draft across chats and edits, cleared when
// sent, the problem report's words waiting for the support chat; attachments and voice: the
// microphone stands where the send button is while the text is blank, one picked file takes
// the text and the reply target, and a refused microphone or a short recording behave as they
// should.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { initialState, setState, state } from '../../app/state';
import { setLanguage } from '../../i18n';
import { Composer } from './Composer';
import { noBackground, setPageBackground } from '../../bg/liquid';
import { replyTarget, setEditTarget, setReplyTarget } from './targets';
import type { Message } from '../../app/types';

const sent = vi.hoisted(() => ({
  files: [] as unknown[][],
  voices: [] as unknown[],
  messages: [] as unknown[][],
  answer: (): boolean => true,
}));
const recording = vi.hoisted(() => ({ result: null as unknown, refuse: false, cancelled: 0, onLimit: (): void => undefined }));

vi.mock('../../app/attachments', async (original) => ({
  ...(await original<typeof import('../../app/attachments')>()),
  sendFiles: async (...args: unknown[]) => (sent.files.push(args), true),
  sendVoice: async (...args: unknown[]) => (sent.voices.push(args[2]), true),
}));
vi.mock('../../app/conversation', async (original) => ({
  ...(await original<typeof import('../../app/conversation')>()),
  typing: () => undefined,
  sendMessage: async (...args: unknown[]) => (sent.messages.push(args), sent.answer()),
}));
vi.mock('../../media/prepare', () => ({
  recordVoice: async (onLimit: () => void) => {
    if (recording.refuse) throw new Error('NotAllowedError');
    recording.onLimit = onLimit;
    return { level: () => 0.5, elapsed: () => 1200, stop: async () => recording.result, cancel: () => recording.cancelled++ };
  },
}));

const chat = { id: 'c', title: 'bob', fingerprints: [], messages: [], unread: 0, request: false };
const message = (text: string): Message => ({ id: 'ab'.repeat(16), from: 'bob', text, sentAt: 1, mine: false });
const tick = () => new Promise((ok) => setTimeout(ok, 0));

beforeEach(() => {
  setLanguage('en');
  setState(initialState());
  setState({ me: 'alice', phase: 'ready', active: 'c' });
  setState('chats', { c: chat });
  sent.files = [];
  sent.voices = [];
  sent.messages = [];
  sent.answer = () => true;
  Object.assign(recording, { result: null, refuse: false, cancelled: 0, onLimit: () => undefined });
});
afterEach(() => {
  cleanup();
  setReplyTarget(null);
  setEditTarget(null);
});

describe('drafts in the composer', () => {
  const box = () => screen.getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement;
  const type = (text: string) => fireEvent.input(box(), { target: { value: text } });
  const enter = () => fireEvent.keyDown(box(), { key: 'Enter' });
  beforeEach(() => {
    setState('chats', { d: { ...chat, id: 'd', title: 'dan' }, o: { ...chat, id: 'o', title: 'ostrelo' } });
    render(() => <Composer chat={state.chats[state.active!]!} />);
  });

  it('keeps each chat\'s text across chats and an edit, and clears it once sent', async () => {
    type('for bob');
    setState('active', 'd');
    expect(box().value).toBe('');
    type('for dan');
    setState('active', 'c');
    expect(box().value).toBe('for bob');

    // An edit borrows the field; ending it gives the draft back.
    setEditTarget({ ...message('an old one'), mine: true });
    expect(box().value).toBe('an old one');
    type('an old one, fixed');
    expect(state.drafts.c).toBe('for bob');
    fireEvent.keyDown(box(), { key: 'Escape' });
    expect(box().value).toBe('for bob');

    enter();
    await tick();
    expect(sent.messages).toEqual([['for bob', null, null, 'c']]);
    expect(box().value).toBe('');
    expect(state.drafts).toEqual({ d: 'for dan' });
  });

  it('gives a refused text back as the draft, and a failed send holds up none after it', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    sent.answer = () => false;
    type('to a closed chat');
    enter();
    await tick();
    expect(box().value).toBe('to a closed chat');
    expect(state.drafts.c).toBe('to a closed chat');

    sent.answer = () => {
      throw new Error('store write failed');
    };
    enter();
    await tick();
    sent.answer = () => true;
    type('next');
    enter();
    await tick();
    expect(sent.messages.map((m) => m[0])).toEqual(['to a closed chat', 'to a closed chat', 'next']);
  });

  it('puts the problem report in the support chat only, in place of its draft', async () => {
    setState('drafts', { o: 'older words' });
    setState('draft', 'Problem report (Chrome on Linux): ');
    await tick();
    // Another chat is open: the report waits.
    expect(box().value).toBe('');
    setState('active', 'o');
    await tick();
    expect(box().value).toBe('Problem report (Chrome on Linux): ');
    expect(state.draft).toBe('');
    expect(state.drafts.o).toBe('Problem report (Chrome on Linux): ');
  });
});

describe('chat composer', () => {
  it('shows the microphone while the text is blank and the send button once there is text', () => {
    render(() => <Composer chat={state.chats.c!} />);
    expect(screen.getByRole('button', { name: 'Record a voice message' })).toBeTruthy();
    fireEvent.input(screen.getByRole('textbox', { name: 'Message' }), { target: { value: 'hi' } });
    expect(screen.queryByRole('button', { name: 'Record a voice message' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Send' })).toBeTruthy();
  });

  it('holds no more text than a message may carry, counted in code points', async () => {
    render(() => <Composer chat={state.chats.c!} />);
    const box = screen.getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement;
    // A paste past the limit loses its end, as with a length limit, never half an emoji.
    fireEvent.input(box, { target: { value: 'é'.repeat(4000) + '😀'.repeat(200) } });
    const kept = 'é'.repeat(4000) + '😀'.repeat(96);
    expect(box.value).toBe(kept);
    fireEvent.keyDown(box, { key: 'Enter' });
    await tick();
    expect(sent.messages).toEqual([[kept, null, null, 'c']]);
  });

  it('drops a ripple on the background beside the send button as a message leaves, not for a blank text or an edit', async () => {
    const drops: [number, number][] = [];
    setPageBackground({ drop: (x, y) => drops.push([x, y]), setLight: () => undefined });
    try {
      render(() => <Composer chat={state.chats.c!} />);
      const box = screen.getByRole('textbox', { name: 'Message' });
      fireEvent.keyDown(box, { key: 'Enter' });
      fireEvent.input(box, { target: { value: 'hi' } });
      const send = screen.getByRole('button', { name: 'Send' });
      send.getBoundingClientRect = () => ({ left: 300, top: 500, width: 40, height: 40 }) as DOMRect;
      fireEvent.keyDown(box, { key: 'Enter' });
      await tick();
      expect(drops).toEqual([[280, 520]]);
      setEditTarget({ ...message('hi'), mine: true });
      fireEvent.input(box, { target: { value: 'hi there' } });
      fireEvent.keyDown(box, { key: 'Enter' });
      await tick();
      expect(drops).toHaveLength(1);
    } finally {
      setPageBackground(noBackground);
    }
  });

  it('sends one picked file with the text and the reply target, several without text', async () => {
    const { container } = render(() => <Composer chat={state.chats.c!} />);
    const box = screen.getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement;
    const input = container.querySelector<HTMLInputElement>('input[type=file]')!;
    const pick = (files: File[]) => {
      Object.defineProperty(input, 'files', { value: files, configurable: true });
      fireEvent.change(input);
    };
    fireEvent.input(box, { target: { value: 'see this' } });
    setReplyTarget(message('question'));
    pick([new File(['x'], 'a.pdf')]);
    await tick();
    expect(sent.files[0]!.slice(1, 3)).toEqual(['see this', 'ab'.repeat(16)]);
    expect(box.value).toBe('');
    expect(replyTarget()).toBeNull();

    fireEvent.input(box, { target: { value: 'stays' } });
    pick([new File(['x'], 'a.pdf'), new File(['y'], 'b.pdf')]);
    await tick();
    expect(sent.files[1]!.slice(1, 3)).toEqual(['', null]);
    expect(box.value).toBe('stays');
  });

  it('drops a recording when another chat opens, sending nothing there', async () => {
    setState('chats', 'd', { ...chat, id: 'd', title: 'dan' });
    render(() => <Composer chat={state.chats[state.active!]!} />);
    recording.result = { bytes: new Uint8Array(9), mime: 'audio/webm', width: 0, height: 0, durationMs: 1200, preview: new Uint8Array(48), local: '' };
    fireEvent.click(screen.getByRole('button', { name: 'Record a voice message' }));
    await tick();
    setState('active', 'd');
    await tick();
    expect(recording.cancelled).toBe(1);
    expect(screen.queryByRole('timer')).toBeNull();
    recording.onLimit();
    await tick();
    expect(sent.voices).toEqual([]);
  });

  it('keeps attaching off while editing', () => {
    render(() => <Composer chat={state.chats.c!} />);
    setEditTarget({ ...message('mine'), mine: true });
    expect((screen.getByRole('button', { name: 'Attach a file' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('says so when the microphone is refused, drops a short recording, sends a long one', async () => {
    render(() => <Composer chat={state.chats.c!} />);
    recording.refuse = true;
    fireEvent.click(screen.getByRole('button', { name: 'Record a voice message' }));
    await tick();
    expect(screen.getByRole('status').textContent).toBe("Velt can't use the microphone. Allow it in the browser to record voice messages.");

    recording.refuse = false;
    fireEvent.click(screen.getByRole('button', { name: 'Record a voice message' }));
    await tick();
    expect(screen.getByRole('timer', { name: 'Record a voice message' }).textContent).toMatch(/^0:0[01]$/);
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await tick();
    expect(sent.voices).toEqual([]); // stop gave nothing: too short

    recording.result = { bytes: new Uint8Array(9), mime: 'audio/webm', width: 0, height: 0, durationMs: 1200, preview: new Uint8Array(48), local: '' };
    fireEvent.click(screen.getByRole('button', { name: 'Record a voice message' }));
    await tick();
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await tick();
    expect(sent.voices).toEqual(['c']);

    // At the time limit the recording stops and sends by itself.
    fireEvent.click(screen.getByRole('button', { name: 'Record a voice message' }));
    await tick();
    recording.onLimit();
    await tick();
    expect(sent.voices).toEqual(['c', 'c']);
    expect(screen.getByRole('button', { name: 'Record a voice message' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Record a voice message' }));
    await tick();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(recording.cancelled).toBe(1);
    expect(screen.getByRole('button', { name: 'Record a voice message' })).toBeTruthy();
  });
});
