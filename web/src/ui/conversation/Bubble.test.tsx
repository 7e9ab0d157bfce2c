// A bubble's delivery tick: every own message carries one, also one this account sent from
// another device (which has no delivery state here), and others' messages none. A touch held
// still for 450 ms opens its menu; one that moves more than 10 px up or down does not. In a
// chat this account was removed from, the menu offers only copying and deleting here. A change
// of delivery state updates the bubble in place.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@solidjs/testing-library';
import { initialState, setState, state } from '../../app/state';
import { retrySending } from '../../app/conversation';
import { setLanguage } from '../../i18n';
import { Bubble } from './Bubble';
import { openMenu, setOpenMenu } from './menu';
import type { Chat, Delivery, Message } from '../../app/types';

vi.mock('../../app/conversation', async (original) => ({ ...(await original<object>()), retrySending: vi.fn() }));

const ID = 'ab'.repeat(16);

beforeEach(() => {
  setLanguage('en');
  setState(initialState());
  setState({ me: 'alice', phase: 'ready', receipts: true });
});
afterEach(cleanup);

function tickOf(m: Message, readUpTo?: Record<string, number>): string | null {
  const chat: Chat = { id: 'c', title: 'bob', fingerprints: [], messages: [m], unread: 0, request: false, readUpTo };
  const { container } = render(() => <Bubble chat={chat} m={m} run={{ first: true, last: true }} fresh={false} flash={false} />);
  const tick = container.querySelector('.tick');
  return tick ? `${tick.textContent} ${tick.getAttribute('title')}` : null;
}

describe('delivery tick', () => {
  const own = (delivery?: Delivery): Message => ({ id: ID, from: 'alice', text: 'hi', sentAt: 1000, mine: true, ...(delivery ? { delivery } : {}) });
  it.each([
    ['failed', own('failed'), undefined, '! Not sent'],
    ['sending', own('sending'), undefined, '· Sending…'],
    ['sent', own('sent'), undefined, '✓ Sent'],
    ['read by bob', own('sent'), { bob: 1000 }, '✓✓ Read'],
    ['sent from another device', own(), undefined, '✓ Sent'],
    ['sent from another device, read', own(), { bob: 2000 }, '✓✓ Read'],
    ['from bob', { ...own(), from: 'bob', mine: false }, { bob: 2000 }, null],
  ])('%s', (_, m, readUpTo, shown) => {
    expect(tickOf(m, readUpTo)).toBe(shown);
  });
});

describe('long press', () => {
  afterEach(() => {
    vi.useRealTimers();
    setOpenMenu(null);
  });
  it.each([
    ['held still', 0, 0, true],
    ['moved 10 px down', 0, 10, true],
    ['moved 11 px down', 0, 11, false],
    ['moved 11 px up', 0, -11, false],
  ])('%s for 450 ms: menu %s', (_, dx, dy, opens) => {
    vi.useFakeTimers();
    const m: Message = { id: ID, from: 'bob', text: 'hi', sentAt: 1000, mine: false };
    const chat: Chat = { id: 'c', title: 'bob', fingerprints: [], messages: [m], unread: 0, request: false };
    const { container } = render(() => <Bubble chat={chat} m={m} run={{ first: true, last: true }} fresh={false} flash={false} />);
    const row = container.querySelector('li.message')!;
    fireEvent.pointerDown(row, { pointerType: 'touch', clientX: 100, clientY: 100 });
    if (dx || dy) fireEvent.pointerMove(row, { pointerType: 'touch', clientX: 100 + dx, clientY: 100 + dy });
    vi.advanceTimersByTime(449);
    expect(openMenu()).toBe(null);
    vi.advanceTimersByTime(1);
    expect(openMenu()).toBe(opens ? ID : null);
  });
});

describe('message menu', () => {
  afterEach(() => setOpenMenu(null));
  it.each([
    ['an open chat', false, ['Reply', 'Copy', 'Edit', 'Delete for me', 'Delete for everyone']],
    ['a chat this account was removed from', true, ['Copy', 'Delete for me']],
  ])('in %s offers only what can still be done', (_, closed, entries) => {
    const m: Message = { id: ID, from: 'alice', text: 'hi', sentAt: Date.now(), mine: true, delivery: 'sent', reactions: { '👍': ['bob'] } };
    const chat: Chat = { id: 'c', title: 'Trip', fingerprints: [], messages: [m], unread: 0, request: false, group: { owner: 'bob' }, closed };
    setState('chats', { c: chat });
    setOpenMenu(ID);
    const { container } = render(() => <Bubble chat={chat} m={m} run={{ first: true, last: true }} fresh={false} flash={false} />);
    const items = [...container.querySelectorAll('[role="menuitem"]')].map((b) => b.getAttribute('aria-label') ?? b.textContent);
    expect(items.filter((t) => !t!.startsWith('React') && t !== 'More reactions')).toEqual(entries);
    expect(items.some((t) => t!.startsWith('React'))).toBe(!closed);
    // The reaction under the bubble cannot be toggled there either.
    expect((container.querySelector('.reactions .reaction') as HTMLButtonElement).disabled).toBe(closed);
  });
});

describe('delivery changes', () => {
  it('keep the row (its menu, focus and entrance) and make a failed bubble retry on a tap', () => {
    const m: Message = { id: ID, from: 'alice', text: 'hi', sentAt: 1000, mine: true, delivery: 'sending' };
    setState('chats', { c: { id: 'c', title: 'bob', fingerprints: [], messages: [m], unread: 0, request: false } });
    const chat = state.chats.c;
    const { container } = render(() => <Bubble chat={chat} m={chat.messages[0]} run={{ first: true, last: true }} fresh={true} flash={false} />);
    const row = container.querySelector('li.message')!;
    const bubble = row.querySelector<HTMLElement>('.bubble')!;
    bubble.click();
    setState('chats', 'c', 'messages', 0, 'delivery', 'failed');
    expect(container.querySelector('li.message')).toBe(row);
    expect(container.querySelector('.tick')!.textContent).toBe('!');
    expect(retrySending).not.toHaveBeenCalled();
    bubble.click();
    expect(retrySending).toHaveBeenCalledTimes(1);
    setState('chats', 'c', 'messages', 0, 'delivery', 'sent');
    expect(container.querySelector('li.message')).toBe(row);
    bubble.click();
    expect(retrySending).toHaveBeenCalledTimes(1);
  });
});
