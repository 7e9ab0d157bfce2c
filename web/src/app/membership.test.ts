// Who is in a group, against a stand-in client and a scripted wire: changes under epoch claims,
// a leaver's removal, group size limits, circles (admission, requests, keys) and devices.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialState, setState, state } from './state';
import { hex, setRuntime } from './runtime';
import { claimed, CLAIM_ATTEMPTS, CLAIM_WAIT_MS } from './claims';
import { LEAVER_DELAY_MS, receiveTask, resumeLeavers } from './receive';
import { decode, encode } from '../store/json';
import { deleteChat } from './conversation';
import { addMembers, createGroup, normaliseTitle, titleFits } from './groups';
import { admitToCircle, askToJoinCircle, connectCircleFeed, heldForFeed, type CircleFeed } from './circles';
import { refreshDevices, removeRevoked, REMOVE_PASS_MS, revokeDevice } from './devices';
import { fakeRuntime, refusal, type Call } from '../../tests/fake-runtime';
import type { Chat } from './types';

const fp = (c: string) => c.repeat(64);
const key = (n: number) => new Uint8Array(32).fill(n);
const empty = () => ({ register: new Uint8Array(0), outgoing: [] });
const envelope = (n: number) => ({ to: key(n), token: undefined, payload: new Uint8Array([n]) });
const group = (id: string, fields: Partial<Chat> = {}): Chat => ({
  id, title: 'Trip', fingerprints: [], messages: [], unread: 0, request: false, group: { owner: 'alice' }, members: ['bob', 'cat'], ...fields,
});
const account = (username: string, root: number, devices = [key(root + 100)]) => ({
  username, rootKey: key(root), devices: devices.map((d) => ({ deviceKey: d, mailbox: d, certificate: new Uint8Array(64), label: 'x' })),
});
const claim = { group: key(9), epoch: 4, holder: key(8) };

/** Replies by request name; a function answers per call, an Error is thrown. */
function answering(table: Record<string, unknown>) {
  return (c: Call) => {
    const a = table[c.name];
    const v = typeof a === 'function' ? (a as (c: Call) => unknown)(c) : a;
    if (v instanceof Error) throw v;
    return v as Record<string, unknown> | undefined;
  };
}

beforeEach(() => {
  setState(initialState());
  setState({ me: 'alice', phase: 'ready' });
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  setRuntime(null);
  vi.restoreAllMocks();
});

describe('changes under an epoch claim', () => {
  it('retries a taken claim after 1 to 3 s, gives up with "busy" after 8, and stops at any other refusal', async () => {
    vi.useFakeTimers();
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    const cases: { replies: string[]; claims: number; changed: boolean; error?: string }[] = [
      { replies: ['taken', 'ok'], claims: 2, changed: true },
      { replies: Array(CLAIM_ATTEMPTS).fill('taken'), claims: 8, changed: false, error: 'busy' },
      { replies: ['rateLimited'], claims: 1, changed: false, error: 'rateLimited' },
    ];
    for (const { replies, claims, changed, error } of cases) {
      let n = 0;
      const change = vi.fn(() => ({ register: new Uint8Array(0), outgoing: [envelope(1)] }));
      const { calls } = fakeRuntime({ epochClaim: () => claim }, answering({
        frameClaimEpoch: () => (replies[n++] === 'ok' ? {} : refusal(replies[n - 1])),
      }));
      const run = claimed('g', change).then(() => 'done', (e: Error) => e.message);
      // Each wait is 1000 + 0.5 × 2000 ms: nothing is claimed again before 2000 ms have passed.
      await vi.advanceTimersByTimeAsync(1999);
      expect(calls.filter((c) => c.name === 'frameClaimEpoch')).toHaveLength(Math.min(1, claims));
      await vi.advanceTimersByTimeAsync(2000 * CLAIM_ATTEMPTS);
      expect(await run).toBe(error ?? 'done');
      const claimCalls = calls.filter((c) => c.name === 'frameClaimEpoch');
      expect(claimCalls).toHaveLength(claims);
      expect(claimCalls[0]).toMatchObject({ line: 'anon', args: [claim.group, claim.epoch, claim.holder] });
      expect(change).toHaveBeenCalledTimes(changed ? 1 : 0);
      expect(calls.some((c) => c.name === 'frameSend')).toBe(changed);
    }
  });

  it('processes no delivery between the claim and the commit', async () => {
    let grant!: () => void;
    const order: string[] = [];
    const { runtime } = fakeRuntime({ epochClaim: () => claim }, answering({
      frameClaimEpoch: () => new Promise<Record<string, unknown>>((ok) => (grant = () => ok({}))),
    }));
    const run = claimed('g', () => (order.push('commit'), empty()));
    await vi.waitFor(() => expect(grant).toBeTypeOf('function'));
    const delivery = runtime.receive.run(() => void order.push('delivery'));
    await Promise.resolve();
    grant();
    await Promise.all([run, delivery]);
    expect(order).toEqual(['commit', 'delivery']);
  });

  it('claims nothing for a change that is no longer needed, and reports a failed commit without sending', async () => {
    const { calls } = fakeRuntime({ epochClaim: () => claim });
    const change = vi.fn(empty);
    await claimed('g', change, () => false);
    expect(calls).toEqual([]);
    expect(change).not.toHaveBeenCalled();
    await expect(claimed('g', () => { throw new Error('too many members'); })).rejects.toThrow('too many members');
    expect(calls.map((c) => c.name)).toEqual(['frameClaimEpoch']);
  });
});

describe('group titles and size', () => {
  it('keeps a title as the core does and counts its characters as code points', () => {
    const cases: [string, string, boolean][] = [
      ['Road\t\ttrip \n 2027', 'Road trip 2027', true],
      ['   ', '', false],
      ['🏕️'.repeat(32), '🏕️'.repeat(32), true],
      ['x'.repeat(64), 'x'.repeat(64), true],
      ['x'.repeat(65), 'x'.repeat(65), false],
      ['😀'.repeat(64), '😀'.repeat(64), true],
      ['😀'.repeat(65), '😀'.repeat(65), false],
    ];
    for (const [given, kept, fits] of cases) {
      expect(normaliseTitle(given)).toBe(kept);
      expect(titleFits(normaliseTitle(given))).toBe(fits);
    }
  });

  it('creates a group with 49 named members and refuses 50; an addition may reach 50 accounts, not pass it', async () => {
    const names = (n: number) => Array.from({ length: n }, (_, i) => `u${i}`);
    for (const [count, made] of [[49, true], [50, false]] as const) {
      setState('error', null);
      const createGroupCall = vi.fn(() => ({ chatId: 'g', ...empty() }));
      fakeRuntime(
        { deviceKey: key(1), createGroup: createGroupCall, chats: () => [] },
        answering({ frameLookup: (c: Call) => ({ account: account(c.args[0] as string, 2) }), frameClaimKeyPackages: { packages: [] } }),
      );
      expect(await createGroup('Big', names(count))).toBe(made);
      expect(createGroupCall).toHaveBeenCalledTimes(made ? 1 : 0);
      expect(state.error).toEqual(made ? null : { key: 'groupTooBig', vars: { n: '50' } });
    }
    for (const [fresh, allowed] of [[1, true], [2, false]] as const) {
      setState({ error: null, chats: { g: group('g', { members: names(48) }) }, order: ['g'] });
      const { calls } = fakeRuntime({ epochClaim: () => claim, addMembers: vi.fn(empty), chats: () => [] },
        answering({ frameLookup: (c: Call) => ({ account: account(c.args[0] as string, 2) }), frameClaimKeyPackages: { packages: [] } }));
      await addMembers('g', names(48 + fresh).slice(48));
      expect(calls.some((c) => c.name === 'frameClaimEpoch')).toBe(allowed);
      expect(state.error?.key).toBe(allowed ? undefined : 'groupTooBig');
    }
  });

  it('shows groupBusy when every claim for an addition is taken', async () => {
    vi.useFakeTimers();
    setState({ chats: { g: group('g') }, order: ['g'] });
    fakeRuntime({ epochClaim: () => claim, addMembers: vi.fn(empty) },
      answering({ frameLookup: { account: account('dan', 4) }, frameClaimKeyPackages: { packages: [] }, frameClaimEpoch: refusal('taken') }));
    const run = addMembers('g', ['dan']);
    await vi.advanceTimersByTimeAsync(3000 * CLAIM_ATTEMPTS);
    await run;
    expect(state.error).toEqual({ key: 'groupBusy' });
  });
});

describe('deleting a chat', () => {
  it('leaves a group it is still in (a request too), and only forgets a closed group or a direct chat', async () => {
    const direct: Chat = { id: 'd', title: 'bob', fingerprints: [fp('b')], messages: [], unread: 0, request: true };
    setState({ chats: { g: group('g', { request: true }), x: group('x', { closed: true }), d: direct }, order: ['g', 'x', 'd'] });
    const client = {
      leave: vi.fn(() => ({ outgoing: [envelope(4)], revoke: null })),
      forget: vi.fn(() => null),
    };
    const { calls } = fakeRuntime(client);
    for (const id of ['g', 'x', 'd']) await deleteChat(id);
    expect(client.leave.mock.calls).toEqual([['g']]);
    expect(client.forget.mock.calls).toEqual([['x'], ['d']]);
    expect(state.order).toEqual([]);
    await vi.waitFor(() => expect(calls.filter((c) => c.name === 'frameSend').map((c) => c.args[0])).toEqual([key(4)]));
  });
});

describe('a member who leaves', () => {
  it('is noticed once, removed by one device after a random wait, and gets no second notice from the removal', async () => {
    vi.useFakeTimers();
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    setState({ chats: { g: group('g') }, order: ['g'] });
    let contacts = ['bob', 'cat'];
    const client = {
      epochClaim: () => claim,
      missingAccounts: () => [],
      receive: () => ({ events: [{ type: 'left', chatId: 'g', username: 'cat' }], outgoing: [] }),
      removeMember: vi.fn(() => ((contacts = ['bob']), { register: new Uint8Array(0), outgoing: [envelope(3)] })),
      chats: () => [{ id: 'g', accepted: true, group: { title: 'Trip', owner: 'alice' }, contacts: contacts.map((username) => ({ username, fingerprint: fp('c') })) }],
    };
    const { calls } = fakeRuntime(client);
    await receiveTask(1, false, new Uint8Array([1]));
    expect(state.chats.g.messages.map((m) => m.notice?.key)).toEqual(['noticeLeft']);
    await vi.advanceTimersByTimeAsync(1499);
    expect(client.removeMember).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(client.removeMember).toHaveBeenCalledWith('g', 'cat'));
    expect(state.chats.g.members).toEqual(['bob']);
    // This device's own removal adds no notice of its own, and the note goes with it.
    expect(state.chats.g.messages.map((m) => m.notice?.key)).toEqual(['noticeLeft']);
    expect(state.chats.g.leaving).toBeUndefined();
    expect(calls.filter((c) => c.name === 'frameClaimEpoch')).toHaveLength(1);
  });

  it('keeps the leaver noted through a reload: their removal then shows no second notice, whoever commits it', async () => {
    vi.useFakeTimers();
    vi.spyOn(Math, 'random').mockReturnValue(0);
    // After the restart the removal comes from another device's commit, or from this device,
    // which takes the removal up again since the page's wait went with it.
    for (const removedBy of ['another device', 'this device'] as const) {
      setState(initialState());
      setState({ me: 'alice', phase: 'ready', chats: { g: group('g') }, order: ['g'] });
      let contacts = ['bob', 'cat'];
      const events = [[{ type: 'left', chatId: 'g', username: 'cat' }], [{ type: 'members', chatId: 'g', by: 'bob', added: [], removed: ['cat'] }]];
      const client = {
        epochClaim: () => claim,
        missingAccounts: () => [],
        receive: () => ((contacts = events.length === 1 ? ['bob'] : contacts), { events: events.shift(), outgoing: [] }),
        removeMember: vi.fn(() => ((contacts = ['bob']), empty())),
        chats: () => [{ id: 'g', accepted: true, group: { title: 'Trip', owner: 'alice' }, contacts: contacts.map((username) => ({ username, fingerprint: fp('c') })) }],
      };
      fakeRuntime(client);
      await receiveTask(1, false, new Uint8Array([1]));
      expect(state.chats.g.leaving, removedBy).toEqual(['cat']);

      // The page closes before the wait is over; the next run starts from the saved history.
      const saved = encode({ chats: state.chats, order: state.order });
      setRuntime(null);
      await vi.advanceTimersByTimeAsync(LEAVER_DELAY_MS);
      setState(initialState());
      setState({ me: 'alice', phase: 'ready', ...decode<{ chats: Record<string, Chat>; order: string[] }>(saved) });
      const { calls } = fakeRuntime(client);
      if (removedBy === 'another device') await receiveTask(2, false, new Uint8Array([2]));
      resumeLeavers();
      await vi.advanceTimersByTimeAsync(LEAVER_DELAY_MS);
      expect(client.removeMember, removedBy).toHaveBeenCalledTimes(removedBy === 'this device' ? 1 : 0);
      expect(calls.filter((c) => c.name === 'frameClaimEpoch'), removedBy).toHaveLength(removedBy === 'this device' ? 1 : 0);
      expect(state.chats.g.members, removedBy).toEqual(['bob']);
      expect(state.chats.g.messages.map((m) => m.notice?.key), removedBy).toEqual(['noticeLeft']);
      expect(state.chats.g.leaving, removedBy).toBeUndefined();
    }
  });

  it('is not claimed for when another device removed them first, and a failure is logged', async () => {
    vi.useFakeTimers();
    setState({ chats: { g: group('g') }, order: ['g'] });
    const left = () => ({ events: [{ type: 'left', chatId: 'g', username: 'cat' }], outgoing: [] });
    let contacts = ['bob'];
    const client = {
      epochClaim: () => claim, missingAccounts: () => [], receive: left, removeMember: vi.fn(empty),
      chats: () => [{ id: 'g', accepted: true, group: { title: 'Trip', owner: 'alice' }, contacts: contacts.map((username) => ({ username, fingerprint: fp('c') })) }],
    };
    const { calls } = fakeRuntime(client, answering({ frameClaimEpoch: refusal('internal') }));
    await receiveTask(1, false, new Uint8Array([1]));
    await vi.advanceTimersByTimeAsync(3000);
    expect(calls.some((c) => c.name === 'frameClaimEpoch')).toBe(false);
    contacts = ['bob', 'cat'];
    await receiveTask(2, false, new Uint8Array([1]));
    await vi.advanceTimersByTimeAsync(3000);
    expect(console.warn).toHaveBeenCalledWith('could not remove a member who left', expect.anything());
    expect(client.removeMember).not.toHaveBeenCalled();
  });
});

describe('circles', () => {
  const disconnects: (() => void)[] = [];
  afterEach(() => disconnects.splice(0).forEach((d) => d()));
  function feed(keys: { post: string; key: Uint8Array }[] = []) {
    const f = { keys: vi.fn(), loadPosts: vi.fn(async () => undefined), request: vi.fn(), dismiss: vi.fn(), ownKeys: vi.fn(() => keys) };
    const disconnect = connectCircleFeed(f as CircleFeed);
    disconnects.push(disconnect);
    return { f, disconnect };
  }

  it('admits the first person by making the circle, later ones under a claim, and sends every own key to the newcomer only', async () => {
    const keys = [{ post: 'a'.repeat(64), key: key(1) }, { post: 'b'.repeat(64), key: key(2) }];
    const { f, disconnect } = feed(keys);
    let contacts: string[] = [];
    const client = {
      deviceKey: key(1),
      epochClaim: () => claim,
      createCircle: vi.fn(() => ((contacts = ['bob']), { chatId: 'circ', register: new Uint8Array(0), outgoing: [envelope(2)] })),
      addMembers: vi.fn(() => ((contacts = ['bob', 'cat']), { register: new Uint8Array(0), outgoing: [envelope(3)] })),
      sendKeys: vi.fn(() => [envelope(7)]),
      chats: () => [{ id: 'circ', accepted: true, group: { title: '\u0001circle', owner: 'alice' }, contacts: contacts.map((username) => ({ username, fingerprint: fp(username[0]) })) }],
    };
    const { calls } = fakeRuntime(client, answering({
      frameLookup: (c: Call) => ({ account: account(c.args[0] as string, 2) }),
      frameClaimKeyPackages: { packages: [{ deviceKey: key(102), keyPackage: new Uint8Array(1) }] },
    }));
    expect(await admitToCircle('@Bob')).toBe(true);
    expect(state.chats.circ).toMatchObject({ title: 'alice', circle: 'alice', request: false, members: ['bob'] });
    expect(calls.some((c) => c.name === 'frameClaimEpoch')).toBe(false);
    expect(await admitToCircle('cat')).toBe(true);
    expect(client.createCircle).toHaveBeenCalledOnce();
    expect(client.addMembers).toHaveBeenCalledWith('circ', [expect.objectContaining({ account: expect.objectContaining({ username: 'cat' }) })]);
    expect(calls.filter((c) => c.name === 'frameClaimEpoch')).toHaveLength(1);
    expect(client.sendKeys.mock.calls).toEqual([['circ', keys, 'bob'], ['circ', keys, 'cat']]);
    expect(f.dismiss.mock.calls).toEqual([['bob'], ['cat']]);
    expect(state.chats.circ.members).toEqual(['bob', 'cat']);
    disconnect();
  });

  it('shows a join request only when the directory agrees and the person is not in yet', async () => {
    const { f, disconnect } = feed();
    setState({ chats: { circ: group('circ', { title: 'alice', group: undefined, circle: 'alice', members: ['cat'] }) }, order: ['circ'] });
    const cases: [string, string, boolean][] = [
      ['bob', '02'.repeat(32), true],
      ['bob', '03'.repeat(32), false],
      ['cat', '02'.repeat(32), false],
    ];
    for (const [username, fingerprint, shown] of cases) {
      f.request.mockClear();
      const client = { missingAccounts: () => [], receive: () => ({ events: [{ type: 'joinRequest', username, fingerprint }], outgoing: [] }) };
      fakeRuntime(client, answering({ frameLookup: { account: account(username, 2) } }));
      await receiveTask(1, true, new Uint8Array([1]));
      expect(f.request.mock.calls).toEqual(shown ? [[username, fingerprint]] : []);
    }
    disconnect();
  });

  it('takes circle keys only from the owner, holds them until a feed connects, and loads older posts for a history', async () => {
    setState({ chats: { circ: group('circ', { title: 'bob', group: undefined, circle: 'bob', members: ['bob', 'cat'] }) }, order: ['circ'] });
    const keys = [{ post: 'a'.repeat(64), key: key(1) }, { post: 'b'.repeat(64), key: key(2) }];
    const from = ['cat', 'bob'];
    const client = { missingAccounts: () => [], receive: () => ({ events: [{ type: 'keys', chatId: 'circ', from: from.shift(), keys }], outgoing: [] }) };
    fakeRuntime(client);
    await receiveTask(1, false, new Uint8Array([1]));
    await receiveTask(2, false, new Uint8Array([1]));
    expect(heldForFeed().keys).toEqual([['bob', keys]]);
    const { f, disconnect } = feed();
    expect(f.keys.mock.calls).toEqual([['bob', keys]]);
    expect(heldForFeed().keys).toEqual([]);
    from.push('bob');
    await receiveTask(3, false, new Uint8Array([1]));
    expect(f.keys).toHaveBeenCalledTimes(2);
    expect(f.loadPosts).toHaveBeenCalledWith('bob');
    disconnect();
  });

  it('asks to join on every device of the owner, then accepts the circle chat that follows', async () => {
    const client = {
      joinRequest: vi.fn(() => new Uint8Array([6])),
      accept: vi.fn(() => ({ register: new Uint8Array(0), outgoing: [envelope(9)] })),
      missingAccounts: () => [],
      publishKeyPackages: () => undefined,
      chats: () => [],
      receive: () => ({ events: [{ type: 'joined', chatId: 'circ', members: [{ username: 'bob', fingerprint: fp('b') }], group: { title: '\u0001circle', owner: 'bob' } }], outgoing: [] }),
    };
    const { calls, runtime } = fakeRuntime(client, answering({ frameLookup: { account: account('bob', 2, [key(5), key(6)]) } }));
    runtime.core.circleTitle = () => '\u0001circle';
    expect(await askToJoinCircle('bob')).toBe(true);
    expect(calls.filter((c) => c.name === 'frameSend').map((c) => [c.line, c.args])).toEqual([
      ['anon', [key(5), undefined, new Uint8Array([6])]],
      ['anon', [key(6), undefined, new Uint8Array([6])]],
    ]);
    expect(state.circleRequests.bob).toBeTypeOf('number');
    await receiveTask(1, false, new Uint8Array([1]));
    expect(state.chats.circ).toMatchObject({ circle: 'bob', request: false });
    expect(client.accept).toHaveBeenCalledWith('circ');
    expect(state.circleRequests).toEqual({});
  });
});

describe('devices', () => {
  it('revokes another device, then removes it from every chat that has it, logging the chats it could not leave', async () => {
    const gone = key(3);
    let holding = ['g1', 'g2'];
    const client = {
      deviceKey: key(1),
      epochClaim: () => claim,
      revokeSignature: vi.fn(() => new Uint8Array(64).fill(4)),
      ownDevicesInChats: () => [],
      chatsWithDevice: () => holding,
      removeDevice: vi.fn((id: string) => {
        if (id === 'g2') throw new Error('mls: no such leaf');
        holding = holding.filter((x) => x !== id);
        return { register: new Uint8Array(0), outgoing: [envelope(3)] };
      }),
    };
    const { calls } = fakeRuntime(client, answering({ frameLookup: { account: account('alice', 1, [key(1)]) } }));
    await revokeDevice(gone);
    expect(calls[0]).toMatchObject({ line: 'home', name: 'frameRevokeDevice', args: [gone, new Uint8Array(64).fill(4)] });
    await vi.waitFor(() => expect(console.warn).toHaveBeenCalledWith('device still in g2', expect.anything()));
    expect(client.removeDevice.mock.calls.map((c) => c[0])).toEqual(['g1', 'g2']);
    expect(state.devices).toHaveLength(1);
    await expect(revokeDevice(key(1))).rejects.toThrow();
  });

  it('keeps a signed-out device noted until it is out of every chat, and takes it out at the next start', async () => {
    const gone = key(3);
    // How the first run ends: a commit that fails, or the page closing right after the server accepted.
    const firstRuns: { name: string; firstTry: 'fails' | 'closed' }[] = [
      { name: 'a failed commit', firstTry: 'fails' },
      { name: 'a page closed before the removal', firstTry: 'closed' },
    ];
    for (const { name, firstTry } of firstRuns) {
      setState({ revoking: [], devices: [] });
      let holding = ['g1'];
      let broken = firstTry === 'fails';
      const client = {
        deviceKey: key(1),
        epochClaim: () => claim,
        revokeSignature: () => new Uint8Array(64).fill(4),
        ownDevicesInChats: () => [],
        chatsWithDevice: (d: Uint8Array) => (d[0] === 3 ? holding : []),
        removeDevice: vi.fn(() => {
          if (broken) throw new Error('mls: commit failed');
          holding = [];
          return { register: new Uint8Array(0), outgoing: [envelope(3)] };
        }),
      };
      const lookup = { frameLookup: { account: account('alice', 1, [key(1)]) } };
      const first = fakeRuntime(client, answering({
        ...lookup,
        frameRevokeDevice: () => (firstTry === 'closed' ? void setRuntime(null) : undefined),
      }));
      await revokeDevice(gone);
      // The note is saved before the server is asked.
      expect(first.saves.mock.invocationCallOrder[0]).toBeLessThan(first.wire.mock.invocationCallOrder[0]);
      if (firstTry === 'fails') await vi.waitFor(() => expect(console.warn).toHaveBeenCalledWith('device still in g1', expect.anything()));
      expect(holding, name).toEqual(['g1']);
      expect(state.revoking, name).toEqual([hex(gone)]);

      // The next start, with the history the first run saved.
      setRuntime(null);
      broken = false;
      const next = fakeRuntime(client, answering(lookup));
      await removeRevoked();
      expect(holding, name).toEqual([]);
      expect(next.calls.map((c) => c.name), name).toEqual(['frameLookup', 'frameClaimEpoch', 'frameSend']);
      expect(state.revoking, name).toEqual([]);
      expect(next.saves, name).toHaveBeenCalled();
    }
  });

  it('tries a removal that ended busy again 30 s later in the same run', async () => {
    vi.useFakeTimers();
    vi.spyOn(Math, 'random').mockReturnValue(0);
    let holding = ['g1'];
    let refuse = CLAIM_ATTEMPTS;
    const client = {
      deviceKey: key(1),
      epochClaim: () => claim,
      revokeSignature: () => new Uint8Array(64),
      ownDevicesInChats: () => [],
      chatsWithDevice: () => holding,
      removeDevice: vi.fn(() => ((holding = []), { register: new Uint8Array(0), outgoing: [] })),
    };
    fakeRuntime(client, answering({
      frameLookup: { account: account('alice', 1, [key(1)]) },
      frameClaimEpoch: () => (refuse-- > 0 ? refusal('taken') : {}),
    }));
    await revokeDevice(key(3));
    await vi.advanceTimersByTimeAsync(CLAIM_ATTEMPTS * CLAIM_WAIT_MS);
    expect(console.warn).toHaveBeenCalledWith('device still in g1', expect.objectContaining({ message: 'busy' }));
    expect(holding).toEqual(['g1']);
    await vi.advanceTimersByTimeAsync(REMOVE_PASS_MS);
    expect(holding).toEqual([]);
    expect(state.revoking).toEqual([]);
  });

  it('leaves a noted device in its chats while the account still lists it', async () => {
    setState({ revoking: [hex(key(3))] });
    const client = { deviceKey: key(1), ownDevicesInChats: () => [key(3)], chatsWithDevice: () => ['g1'], removeDevice: vi.fn() };
    const { calls } = fakeRuntime(client, answering({ frameLookup: { account: account('alice', 1, [key(1), key(3)]) } }));
    await removeRevoked();
    expect(client.removeDevice).not.toHaveBeenCalled();
    expect(calls.map((c) => c.name)).toEqual(['frameLookup']);
    expect(state.revoking).toEqual([hex(key(3))]);
  });

  // Devices 2 and 3 of this account are in chats g1 and g2; this device is 1. Another device
  // signed 3 out and could not finish: this one takes it out, with no note of its own.
  function takeover() {
    const holding: Record<number, string[]> = { 2: ['g1', 'g2'], 3: ['g1', 'g2'] };
    return {
      holding,
      client: {
        deviceKey: key(1),
        epochClaim: () => claim,
        ownDevicesInChats: () => [2, 3].filter((n) => holding[n].length > 0).map(key),
        chatsWithDevice: (d: Uint8Array) => holding[d[0]] ?? [],
        removeDevice: vi.fn((id: string, d: Uint8Array) => {
          holding[d[0]] = holding[d[0]].filter((x) => x !== id);
          return { register: new Uint8Array(0), outgoing: [envelope(d[0])] };
        }),
      },
    };
  }

  it('takes an own device the account no longer lists out of every chat, and only when the fresh list says so', async () => {
    const cases: { name: string; lookup: unknown; removed: boolean }[] = [
      { name: 'listed 1 and 2', lookup: { account: account('alice', 1, [key(1), key(2)]) }, removed: true },
      { name: 'every device listed', lookup: { account: account('alice', 1, [key(1), key(2), key(3)]) }, removed: false },
      { name: 'the lookup fails', lookup: refusal('internal'), removed: false },
      { name: 'a list without this device', lookup: { account: account('alice', 1, [key(2)]) }, removed: false },
    ];
    for (const { name, lookup, removed } of cases) {
      const { holding, client } = takeover();
      const { calls } = fakeRuntime(client, answering({ frameLookup: lookup }));
      await removeRevoked();
      expect(client.removeDevice.mock.calls.map(([id, d]) => [id, d[0]]), name).toEqual(removed ? [['g1', 3], ['g2', 3]] : []);
      expect(holding[2], name).toEqual(['g1', 'g2']);
      expect(calls.filter((c) => c.name === 'frameClaimEpoch'), name).toHaveLength(removed ? 2 : 0);
      expect(state.revoking, name).toEqual([]);
      setRuntime(null);
    }
  });

  it('starts the takeover from a refresh of the device list that misses a device some chat holds', async () => {
    const { holding, client } = takeover();
    let devices = [key(1), key(2), key(3)];
    const { calls } = fakeRuntime(client, answering({ frameLookup: () => ({ account: account('alice', 1, devices) }) }));
    await refreshDevices();
    expect(calls.map((c) => c.name)).toEqual(['frameLookup']);
    devices = [key(1), key(2)];
    await refreshDevices();
    await vi.waitFor(() => expect(holding[3]).toEqual([]));
    // The pass looked the list up afresh before removing.
    expect(calls.map((c) => c.name)).toEqual(['frameLookup', 'frameLookup', 'frameLookup', 'frameClaimEpoch', 'frameSend', 'frameClaimEpoch', 'frameSend']);
    expect(holding[2]).toEqual(['g1', 'g2']);
  });
});
