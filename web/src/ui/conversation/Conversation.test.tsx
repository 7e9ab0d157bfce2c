// The open conversation when another chat takes its place without being closed first (the
// profile's Message button, a chat link): the list goes to that chat's newest message and a
// read receipt is considered there, also when both chats hold as many messages.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '@solidjs/testing-library';
import { initialState, setState, state } from '../../app/state';
import { setLanguage } from '../../i18n';
import { Conversation } from './Conversation';
import type { Chat, Message } from '../../app/types';

const receipts = vi.hoisted(() => ({ chats: [] as (string | null)[] }));
vi.mock('../../app/conversation', async (original) => ({
  ...(await original<typeof import('../../app/conversation')>()),
  sendReceipt: () => void receipts.chats.push(state.active),
}));

const message = (chat: string, n: number): Message => ({ id: `${chat}${n}`.padEnd(32, '0'), from: chat, text: `${chat} ${n}`, sentAt: n, mine: false });
const chat = (id: string): Chat => ({ id, title: id, fingerprints: [], messages: [1, 2, 3].map((n) => message(id, n)), unread: 0, request: false });
const tick = () => new Promise((ok) => setTimeout(ok, 0));

beforeEach(() => {
  setLanguage('en');
  setState(initialState());
  setState({ me: 'alice', phase: 'ready', chats: { ann: chat('ann'), bob: chat('bob') }, order: ['ann', 'bob'], active: 'ann' });
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  receipts.chats = [];
});
afterEach(cleanup);

describe('another chat opened in place of the open one', () => {
  it('goes to its newest message and considers a receipt there, with as many messages as the last', async () => {
    const scrolled: string[] = [];
    const { container } = render(() => <Conversation id={state.active!} />);
    const list = container.querySelector('ol.messages') as HTMLOListElement;
    list.scrollTo = (() => void scrolled.push(String(state.active))) as typeof list.scrollTo;
    await tick();
    setState('active', 'bob');
    await tick();
    expect(list.textContent).toContain('bob 3');
    expect(scrolled).toEqual(['ann', 'bob']);
    expect(receipts.chats).toEqual(['ann', 'bob']);
  });
});
