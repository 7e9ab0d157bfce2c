import { describe, expect, it } from 'vitest';
import { readByAnyone, runMarks, typingMembers, windowFor, windowStart } from './runs';
import type { Chat, Message } from '../../app/types';

const MIN = 60000;
function msg(from: string, at: number, extra: Partial<Message> = {}): Message {
  return { id: String(at), from, text: 't', sentAt: at, mine: from === 'me', ...extra };
}

describe('runs', () => {
  it.each([
    ['4 minutes apart: one run', 4 * MIN, [{ first: true, last: false }, { first: false, last: true }]],
    ['6 minutes apart: two runs', 6 * MIN, [{ first: true, last: true }, { first: true, last: true }]],
    ['just under 5 minutes: one run', 5 * MIN - 1, [{ first: true, last: false }, { first: false, last: true }]],
    ['exactly 5 minutes: two runs', 5 * MIN, [{ first: true, last: true }, { first: true, last: true }]],
  ])('%s', (_, gap, marks) => {
    expect(runMarks([msg('ann', 0), msg('ann', gap)])).toEqual(marks);
  });

  it('breaks at another sender, another side and around notices', () => {
    const list = [
      msg('ann', 0),
      msg('bob', MIN),
      msg('me', 2 * MIN),
      msg('me', 3 * MIN, { notice: { key: 'noticeLeft' } }),
      msg('me', 4 * MIN),
      msg('me', 5 * MIN),
    ];
    expect(runMarks(list).map((m) => [m.first, m.last])).toEqual([
      [true, true],
      [true, true],
      [true, true],
      [true, true],
      [true, false],
      [false, true],
    ]);
  });
});

describe('message window', () => {
  it('renders the newest 120 of 500 and grows by 120 towards the first', () => {
    expect(windowStart(500, 120)).toBe(380);
    expect(windowStart(500, 240)).toBe(260);
    expect(windowStart(500, 600)).toBe(0);
    expect(windowStart(30, 120)).toBe(0);
  });

  it('a jump 300 messages back shows the target plus 10 older ones', () => {
    const size = windowFor(500, 120, 200);
    expect(size).toBe(310);
    expect(windowStart(500, size)).toBe(190);
    // A target already inside the window keeps it as it is.
    expect(windowFor(500, 240, 450)).toBe(240);
  });
});

describe('read marks and typing', () => {
  const chat = { readUpTo: { ann: 1000 }, typing: { ann: 10000, bob: 3000 } } as unknown as Chat;
  it('reads an own message sent at or before a member read up to, only with receipts on', () => {
    expect(readByAnyone(chat, msg('me', 1000), true)).toBe(true);
    expect(readByAnyone(chat, msg('me', 1001), true)).toBe(false);
    expect(readByAnyone(chat, msg('me', 1000), false)).toBe(false);
  });
  it('shows typing marks for 6 s', () => {
    expect(typingMembers(chat, 8999)).toEqual(['ann', 'bob']);
    expect(typingMembers(chat, 9000)).toEqual(['ann']);
    expect(typingMembers(chat, 15999)).toEqual(['ann']);
    expect(typingMembers(chat, 16000)).toEqual([]);
  });
});
