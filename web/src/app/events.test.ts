// Membership events on group chats: the group refreshed from the core, renames noticed,
// a member who left not reported as removed, and this account removed from the group.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialState, setState, state } from './state';
import { setRuntime } from './runtime';
import { handleEvent } from './receive';
import { fakeRuntime } from '../../tests/fake-runtime';

const fp = (c: string) => c.repeat(64);
let title = 'Team';

beforeEach(() => {
  title = 'Team';
  setState(initialState());
  setState({ me: 'alice', phase: 'ready' });
  fakeRuntime({
    isActive: true,
    chats: () => [{ id: 'g', accepted: true, contacts: [{ username: 'bob', fingerprint: fp('b') }], group: { title, owner: 'alice' } }],
  });
});
afterEach(() => setRuntime(null));

const notices = () => state.chats.g.messages.map((m) => [m.notice?.key, m.notice?.vars]);

describe('group events', () => {
  it('joins as a request, refreshes on updates and notices a rename once', async () => {
    await handleEvent({ type: 'joined', chatId: 'g', members: [{ username: 'bob', fingerprint: fp('b') }], group: { title, owner: 'alice' } }, false);
    expect(state.chats.g).toMatchObject({ title: 'Team', request: true, group: { owner: 'alice' }, members: ['bob'] });
    title = 'Crew';
    await handleEvent({ type: 'updated', chatId: 'g' }, false);
    await handleEvent({ type: 'updated', chatId: 'g' }, false);
    expect(state.chats.g.title).toBe('Crew');
    expect(notices()).toEqual([['noticeRenamed', { title: 'Crew' }]]);
  });

  it('reports a leaver once, and closes the chat when this account is removed', async () => {
    await handleEvent({ type: 'joined', chatId: 'g', members: [], group: { title, owner: 'alice' } }, false);
    await handleEvent({ type: 'left', chatId: 'g', username: 'bob' }, false);
    await handleEvent({ type: 'members', chatId: 'g', by: 'alice', added: [], removed: ['bob'] }, false);
    await handleEvent({ type: 'removed', chatId: 'g', by: 'carol' }, false);
    expect(notices()).toEqual([['noticeLeft', { name: 'bob' }], ['noticeRemovedYou', { by: 'carol' }]]);
    expect(state.chats.g).toMatchObject({ closed: true, request: false });
  });
});
