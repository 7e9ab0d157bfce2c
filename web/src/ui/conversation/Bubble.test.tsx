// A bubble's delivery tick: every own message carries one, also one this account sent from
// another device (which has no delivery state here), and others' messages none.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '@solidjs/testing-library';
import { initialState, setState } from '../../app/state';
import { setLanguage } from '../../i18n';
import { Bubble } from './Bubble';
import type { Chat, Delivery, Message } from '../../app/types';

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
