// The chat composer's attachments and voice: the microphone stands where the send button is
// while the text is blank, one picked file takes the text and the reply target, and a refused
// microphone or a short recording behave as they should.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { initialState, setState, state } from '../../app/state';
import { setLanguage } from '../../i18n';
import { Composer } from './Composer';
import { replyTarget, setEditTarget, setReplyTarget } from './targets';
import type { Message } from '../../app/types';

const sent = vi.hoisted(() => ({ files: [] as unknown[][], voices: 0 }));
const recording = vi.hoisted(() => ({ result: null as unknown, refuse: false, cancelled: 0 }));

vi.mock('../../app/attachments', async (original) => ({
  ...(await original<typeof import('../../app/attachments')>()),
  sendFiles: async (...args: unknown[]) => (sent.files.push(args), true),
  sendVoice: async () => (sent.voices++, true),
}));
vi.mock('../../app/conversation', async (original) => ({
  ...(await original<typeof import('../../app/conversation')>()),
  typing: () => undefined,
}));
vi.mock('../../media/prepare', () => ({
  recordVoice: async () => {
    if (recording.refuse) throw new Error('NotAllowedError');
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
  sent.voices = 0;
  Object.assign(recording, { result: null, refuse: false, cancelled: 0 });
});
afterEach(() => {
  cleanup();
  setReplyTarget(null);
  setEditTarget(null);
});

describe('chat composer', () => {
  it('shows the microphone while the text is blank and the send button once there is text', () => {
    render(() => <Composer chat={state.chats.c!} />);
    expect(screen.getByRole('button', { name: 'Record a voice message' })).toBeTruthy();
    fireEvent.input(screen.getByRole('textbox', { name: 'Message' }), { target: { value: 'hi' } });
    expect(screen.queryByRole('button', { name: 'Record a voice message' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Send' })).toBeTruthy();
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
    expect(sent.voices).toBe(0); // stop gave nothing: too short

    recording.result = { bytes: new Uint8Array(9), mime: 'audio/webm', width: 0, height: 0, durationMs: 1200, preview: new Uint8Array(48), local: '' };
    fireEvent.click(screen.getByRole('button', { name: 'Record a voice message' }));
    await tick();
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await tick();
    expect(sent.voices).toBe(1);

    fireEvent.click(screen.getByRole('button', { name: 'Record a voice message' }));
    await tick();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(recording.cancelled).toBe(1);
    expect(screen.getByRole('button', { name: 'Record a voice message' })).toBeTruthy();
  });
});
