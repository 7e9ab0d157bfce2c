import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../i18n';
import { listed, MAX_RESULTS, normaliseQuery, offerChat, searchMessages } from './search';
import { bubbleTime, durationText, lastLine, listTime, sizeText } from './format';
import type { Chat, Message } from '../../app/types';

function chat(title: string, extra: Partial<Chat> = {}): Chat {
  return { id: title, title, fingerprints: [], messages: [], unread: 0, request: false, ...extra };
}
function msg(text: string, at: number, extra: Partial<Message> = {}): Message {
  return { id: 'm' + at, from: 'ann', text, sentAt: at, mine: false, ...extra };
}

describe('chat list filters', () => {
  const chats = [
    chat('ann', { unread: 2 }),
    chat('bob'),
    chat('Trip', { group: { owner: 'me' } }),
    chat('carl', { request: true }),
    chat('circle', { circle: 'me' }),
  ];
  it.each([
    ['all', '', ['ann', 'bob', 'Trip']],
    ['unread', '', ['ann']],
    ['groups', '', ['Trip']],
    ['all', 'b', ['bob']],
    ['all', '@', ['ann', 'bob']],
  ] as const)('%s with %j', (filter, query, titles) => {
    const r = listed(chats, filter, query);
    expect(r.requests.map((c) => c.title)).toEqual(['carl']);
    expect(r.others.map((c) => c.title)).toEqual(titles);
  });

  it('normalises the query and offers a new chat only for a fresh valid username', () => {
    expect(normaliseQuery('  @Alice ')).toBe('alice');
    expect(offerChat(chats, 'alice', 'me')).toBe('alice');
    expect(offerChat(chats, 'bob', 'me')).toBeNull();
    expect(offerChat(chats, 'me', 'me')).toBeNull();
    expect(offerChat(chats, 'al', 'me')).toBeNull();
    expect(offerChat(chats, '1abc', 'me')).toBeNull();
    // A group titled like the name does not count as a chat with that person.
    expect(offerChat([chat('dave', { group: { owner: 'x' } })], 'dave', 'me')).toBe('dave');
  });
});

describe('message search', () => {
  it('needs two characters, skips notices and circle chats, includes requests, newest first, at most 40', () => {
    const many = Array.from({ length: 50 }, (_, i) => msg('Almond ' + i, i));
    const chats = [
      chat('ann', { messages: [...many, msg('al notice', 100, { notice: { key: 'noticeLeft' } })] }),
      chat('carl', { request: true, messages: [msg('ALso here', 200)] }),
      chat('circle', { circle: 'me', messages: [msg('alpha', 300)] }),
    ];
    expect(searchMessages(chats, 'a')).toEqual([]);
    const found = searchMessages(chats, 'al');
    expect(found).toHaveLength(MAX_RESULTS);
    expect(found[0].message.text).toBe('ALso here');
    expect(found[1].message.text).toBe('Almond 49');
    expect(found.some((f) => f.chat.circle || f.message.notice)).toBe(false);
  });

  it('matches an attachment by its summary', () => {
    const file = msg('', 1, { attachment: { kind: 'file', name: 'Plans.pdf', size: 10, mime: '', blob: '00'.repeat(16), key: new Uint8Array() } });
    expect(searchMessages([chat('ann', { messages: [file] })], 'plans')).toHaveLength(1);
  });
});

describe('formatting', () => {
  it('sizes, durations and last lines', () => {
    expect(sizeText(100)).toBe('1 KB');
    expect(sizeText(1048575)).toBe('1024 KB');
    expect(sizeText(1048576 * 2.25)).toBe('2.3 MB');
    expect(durationText(65400)).toBe('1:05');
    expect(lastLine(chat('ann'))).toBe('Encrypted chat created');
    expect(lastLine(chat('ann', { messages: [msg('hi', 1, { mine: true })] }))).toBe('You: hi');
    expect(lastLine(chat('g', { group: { owner: 'x' }, messages: [msg('hi', 1)] }))).toBe('ann: hi');
    expect(lastLine(chat('ann', { messages: [msg('hi', 1)] }))).toBe('hi');
  });
});

describe('times', () => {
  afterEach(() => setLanguage('en'));
  it.each([
    ['en', 0, 15, '00:15'],
    ['en', 13, 5, '13:05'],
    ['ru', 0, 15, '00:15'],
    ['ru', 23, 59, '23:59'],
  ] as const)('in %s, %i:%i reads %s in a bubble and, the same day, in the list', (lang, h, m, shown) => {
    setLanguage(lang);
    const at = new Date(2026, 11, 25, h, m).getTime();
    expect(bubbleTime(at)).toBe(shown);
    expect(listTime(at, new Date(2026, 11, 25, 23, 59, 59).getTime())).toBe(shown);
  });
});
