// Controller logic against a stand-in client and a scripted wire: received content, the
// re-keyed chat, deliveries that cannot be read, starting chats, sign-up and restore, backups.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialState, setState, state } from './state';
import { setRuntime } from './runtime';
import { applyContent, ensureChat } from './chats';
import { receiveTask } from './receive';
import { react, sendMessage, startChat, typing } from './conversation';
import { checkMe, createAccount, errorKey, joiningInterrupted, queueAdoption, recoverySymbols, restore, resumeJoining, sendCode } from './onboarding';
import { makeBackup, mergeBackup } from './backup';
import { deviceLabel, normaliseName } from './label';
import { fakeRuntime, refusal } from '../../tests/fake-runtime';
import { decode } from '../store/json';
import type { Chat, Message } from './types';

const HOUR = 3600000;
const fp = (c: string) => c.repeat(64);
const msg = (id: string, from: string, sentAt: number, extra: Partial<Message> = {}): Message => ({
  id, from, text: 'hi', sentAt, mine: false, ...extra,
});
const chat = (id: string, fields: Partial<Chat> = {}): Chat => ({
  id, title: 'bob', fingerprints: [fp('b')], messages: [], unread: 0, request: false, ...fields,
});

beforeEach(() => {
  setState(initialState());
  setState({ me: 'alice', phase: 'ready' });
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  setRuntime(null);
  vi.restoreAllMocks();
});

describe('received content', () => {
  const ID = 'a'.repeat(32);
  const sent = 1_000_000_000_000;
  beforeEach(() => setState('chats', { c: chat('c', { messages: [msg(ID, 'bob', sent)] }) }));

  it('applies an edit made within 48 h and a minute of the message, and only by its sender', () => {
    const cases: [string, number, boolean][] = [
      ['bob', 48 * HOUR + 30000, true],
      ['bob', 48 * HOUR + 120000, false],
      ['carol', HOUR, false],
    ];
    for (const [from, after, applied] of cases) {
      setState('chats', 'c', 'messages', 0, { text: 'hi', edited: undefined });
      applyContent('c', from, { type: 'edit', target: ID, text: 'new', editedAt: sent + after });
      expect(state.chats.c.messages[0].text).toBe(applied ? 'new' : 'hi');
    }
  });

  it('ignores a typing signal stamped 9 s ago and records a fresh one', () => {
    const now = sent + 60000;
    applyContent('c', 'bob', { type: 'typing', at: now - 9000 }, now);
    expect(state.chats.c.typing).toBeUndefined();
    applyContent('c', 'bob', { type: 'typing', at: now - 1000 }, now);
    expect(state.chats.c.typing).toEqual({ bob: now });
    // A message from bob clears his mark.
    applyContent('c', 'bob', { type: 'message', id: 'b'.repeat(32), text: 'x', sentAt: now, replyTo: null, attachment: null });
    expect(state.chats.c.typing).toEqual({});
  });

  it('toggles reactions, deletes only the sender\'s own message, and keeps one copy of a message', () => {
    applyContent('c', 'carol', { type: 'react', target: ID, emoji: '👍', on: true });
    applyContent('c', 'bob', { type: 'react', target: ID, emoji: '👍', on: true });
    applyContent('c', 'carol', { type: 'react', target: ID, emoji: '👍', on: false });
    expect(state.chats.c.messages[0].reactions).toEqual({ '👍': ['bob'] });
    applyContent('c', 'bob', { type: 'react', target: ID, emoji: '👍', on: false });
    expect(state.chats.c.messages[0].reactions).toEqual({});
    applyContent('c', 'carol', { type: 'delete', target: ID });
    expect(state.chats.c.messages).toHaveLength(1);
    const dup = applyContent('c', 'bob', { type: 'message', id: ID, text: 'again', sentAt: sent, replyTo: null, attachment: null });
    expect(dup).toBe(false);
    expect(state.chats.c.messages).toHaveLength(1);
    applyContent('c', 'bob', { type: 'delete', target: ID });
    expect(state.chats.c.messages).toHaveLength(0);
  });

  it('counts read positions of others and clears unread for our own other device', () => {
    setState('chats', 'c', 'unread', 3);
    applyContent('c', 'bob', { type: 'read', upTo: ID, at: sent + 5 });
    expect(state.chats.c.readUpTo).toEqual({ bob: sent });
    expect(state.chats.c.unread).toBe(3);
    applyContent('c', 'alice', { type: 'read', upTo: ID, at: sent + 5 });
    expect(state.chats.c.unread).toBe(0);
  });
});

describe('deliveries', () => {
  it('saves and acknowledges a delivery the core cannot read', async () => {
    const client = { isActive: true, receive: () => { throw new Error('mls: bad'); }, missingAccounts: () => [] };
    const { calls, saves } = fakeRuntime(client);
    await receiveTask(41, false, new Uint8Array([1]));
    expect(saves).toHaveBeenCalledOnce();
    expect(calls.map((c) => [c.name, c.args])).toEqual([['frameAck', [[41]]]]);
  });

  it('lets a re-keyed direct chat replace the old one, keeping its messages and unread count, without a request', async () => {
    setState({
      chats: { old: chat('old', { messages: [msg('m1', 'bob', 1)], unread: 2 }) },
      order: ['old'],
      active: 'old',
    });
    const client = {
      isActive: true,
      receive: () => ({
        events: [{ type: 'joined', chatId: 'new', members: [{ username: 'bob', fingerprint: fp('b') }] }],
        register: new Uint8Array(0),
        outgoing: [],
      }),
      missingAccounts: () => [],
      forget: vi.fn(() => new Uint8Array(32).fill(7)),
      accept: vi.fn(() => ({ register: new Uint8Array(0), outgoing: [] })),
    };
    const { calls } = fakeRuntime(client);
    await receiveTask(1, true, new Uint8Array([1]));
    expect(Object.keys(state.chats)).toEqual(['new']);
    expect(state.chats.new).toMatchObject({ request: false, unread: 2, title: 'bob' });
    expect(state.chats.new.messages.map((m) => m.id)).toEqual(['m1']);
    expect(state.active).toBe('new');
    expect(client.forget).toHaveBeenCalledWith('old');
    expect(client.accept).toHaveBeenCalledWith('new');
    expect(calls.map((c) => c.name)).toEqual(
      expect.arrayContaining(['frameRevokeSendTokens', 'framePublishKeyPackages', 'frameAck']),
    );
  });

  it('makes a new chat from someone a request, and learns missing devices before saving', async () => {
    const learned = { register: new Uint8Array(0), outgoing: [{ to: new Uint8Array(32), token: null, payload: new Uint8Array(1) }] };
    const client = {
      isActive: true,
      receive: () => ({ events: [{ type: 'joined', chatId: 'n', members: [{ username: 'bob', fingerprint: fp('b') }] }], outgoing: [] }),
      missingAccounts: () => ['bob'],
      learn: vi.fn(() => learned),
    };
    const { calls } = fakeRuntime(client, (c) => (c.name === 'frameLookup' ? { account: { username: 'bob' } } : undefined));
    await receiveTask(2, false, new Uint8Array([1]));
    expect(state.chats.n.request).toBe(true);
    expect(client.learn).toHaveBeenCalledWith({ username: 'bob' });
    expect(calls.map((c) => c.name)).toContain('frameSend');
    expect(calls.at(-1)?.name).toBe('frameAck');
  });
});

describe('starting chats', () => {
  it('opens an existing direct chat instead of starting another, and refuses our own name', async () => {
    setState({ chats: { c: chat('c') }, order: ['c'] });
    const { calls } = fakeRuntime({ isActive: true });
    await startChat(' @Bob ');
    expect(state.active).toBe('c');
    expect(calls).toEqual([]);
    await startChat('alice');
    expect(state.error?.key).toBe('thatsYou');
  });

  it('names the failure by the server kind, and a link whose key differs from the directory', async () => {
    const cases: [string | null, string][] = [['notFound', 'noOne'], ['noKeyPackages', 'noKeys'], ['rateLimited', 'rateLimited'], ['internal', 'cantStart']];
    for (const [kind, key] of cases) {
      fakeRuntime({ isActive: true }, () => { throw refusal(kind!); });
      await startChat('bob');
      expect(state.error).toEqual({ key, vars: { name: 'bob' } });
    }
    fakeRuntime({ isActive: true }, (c) => (c.name === 'frameLookup' ? { account: { username: 'bob', rootKey: new Uint8Array(32), devices: [] } } : undefined));
    await startChat('bob', fp('c'));
    expect(state.error).toEqual({ key: 'inviteMismatch', vars: { name: 'bob' } });
  });

  it('starts a chat with packages for the account and for our other devices, then sends into it', async () => {
    const own = new Uint8Array(32).fill(1);
    const other = new Uint8Array(32).fill(2);
    const client = {
      isActive: true,
      deviceKey: own,
      startChat: vi.fn(() => ({ chatId: 'c9', register: new Uint8Array(32), outgoing: [{ to: new Uint8Array(32).fill(5), token: null, payload: new Uint8Array(3) }] })),
      sendContent: vi.fn(() => [{ to: new Uint8Array(32).fill(5), token: new Uint8Array(32), payload: new Uint8Array(4) }]),
    };
    const accounts: Record<string, unknown> = {
      bob: { username: 'bob', rootKey: new Uint8Array(32).fill(0xbb), devices: [] },
      alice: { username: 'alice', rootKey: new Uint8Array(32), devices: [{ deviceKey: own }, { deviceKey: other }] },
    };
    const { calls } = fakeRuntime(client, (c) => {
      if (c.name === 'frameLookup') return { account: accounts[c.args[0] as string] };
      if (c.name === 'frameClaimKeyPackages') return { packages: [{ deviceKey: c.args[1] ?? new Uint8Array(32), keyPackage: new Uint8Array(1) }] };
    });
    await startChat('bob');
    expect(state.active).toBe('c9');
    expect(state.chats.c9).toMatchObject({ title: 'bob', fingerprints: [fp('b')], request: false });
    const claims = calls.filter((c) => c.name === 'frameClaimKeyPackages').map((c) => c.args);
    expect(claims).toEqual([['bob', undefined], ['alice', other]]);
    const names = calls.map((c) => c.name);
    expect(names.indexOf('frameAddSendTokens')).toBeLessThan(names.indexOf('frameSend'));

    expect(await sendMessage('  hello  ')).toBe(true);
    const sentMsg = state.chats.c9.messages[0];
    expect(sentMsg).toMatchObject({ text: 'hello', mine: true, from: 'alice' });
    expect(sentMsg.id).toMatch(/^[0-9a-f]{32}$/);
    await vi.waitFor(() => expect(state.chats.c9.messages[0].delivery).toBe('sent'));
    expect(await sendMessage('   ')).toBe(false);

    // Into a chat where no one has a mailbox: nothing to send, so it is sent at once.
    client.sendContent.mockReturnValueOnce([]);
    expect(await sendMessage('to no one')).toBe(true);
    expect(state.chats.c9.messages[1]).toMatchObject({ text: 'to no one', delivery: 'sent' });
  });
});

describe('a chat just started', () => {
  it('is saved with the group state before its tokens are registered, and undone when that fails', async () => {
    for (const registers of [true, false]) {
      setState({ chats: {}, order: [], active: null, error: null });
      let finish: (() => void) | undefined;
      const client = {
        isActive: true,
        deviceKey: new Uint8Array(32).fill(1),
        startChat: vi.fn(() => ({ chatId: 'c9', register: new Uint8Array(32), outgoing: [{ to: new Uint8Array(32).fill(5), token: null, payload: new Uint8Array(3) }] })),
        forget: vi.fn(() => null),
      };
      let inSaves: boolean[] = [];
      const f = fakeRuntime(client, (c) => {
        if (c.name === 'frameLookup') return { account: { username: c.args[0], rootKey: new Uint8Array(32).fill(0xbb), devices: [] } };
        if (c.name === 'frameClaimKeyPackages') return { packages: [] };
        if (c.name === 'frameAddSendTokens') {
          return new Promise((ok, fail) => (finish = () => (registers ? ok({}) : fail(refusal('internal')))));
        }
      });
      f.runtime.session.save = vi.fn(async () => void inSaves.push(!!state.chats.c9));
      const started = startChat('bob');
      await vi.waitFor(() => expect(finish).toBeDefined());
      // Any save from the core call on holds the chat: a page closed now keeps both or neither.
      expect(inSaves).toEqual([true]);
      inSaves = [];
      finish!();
      await started;
      if (registers) {
        expect(state.active).toBe('c9');
        expect(client.forget).not.toHaveBeenCalled();
      } else {
        expect(state.chats.c9).toBeUndefined();
        expect(client.forget).toHaveBeenCalledWith('c9');
        expect(inSaves).toEqual([false]);
        expect(state.error).toEqual({ key: 'cantStart', vars: { name: 'bob' } });
        expect(f.runtime.outbox.entries).toEqual([]);
      }
    }
  });
});

describe('envelopes and saves', () => {
  // A client whose every call moves it on (its saved state counts the calls) and makes one
  // envelope; the test holds each save and lets it land when it chooses.
  function held() {
    let calls = 0;
    const envelope = () => [{ to: new Uint8Array(32).fill(++calls), token: null, payload: new Uint8Array([calls]) }];
    const client = {
      isActive: true,
      sendContent: envelope,
      receive: () => ({ events: [], register: new Uint8Array(0), outgoing: envelope() }),
      missingAccounts: () => [],
    };
    const f = fakeRuntime(client);
    const pending: (() => void)[] = [];
    f.runtime.session.save = () => {
      const snapshot = f.runtime.outbox.snapshot();
      return new Promise<void>((ok) => pending.push(() => (snapshot.landed(), ok())));
    };
    const sent = () => f.calls.filter((c) => c.name === 'frameSend').length;
    return { ...f, pending, sent };
  }

  it('sends nothing the core made before the save holding the state that made it has landed', async () => {
    const ID = 'a'.repeat(32);
    const cases: [string, () => Promise<unknown> | void][] = [
      ['a message', () => sendMessage('hello')],
      ['a reaction', () => react('c', ID, '👍')],
      ['a typing signal', () => typing(Date.now())],
      ['a reply to a delivery', () => receiveTask(7, false, new Uint8Array([1]))],
    ];
    for (const [name, run] of cases) {
      setState({ chats: { c: chat('c', { messages: [msg(ID, 'bob', 1)] }) }, order: ['c'], active: 'c' });
      const h = held();
      const done = run();
      await vi.waitFor(() => expect(h.pending.length, name).toBeGreaterThan(0));
      await new Promise((ok) => setTimeout(ok, 10));
      expect(h.sent(), name).toBe(0);
      while (h.pending.length) h.pending.shift()!();
      await done;
      await vi.waitFor(() => expect(h.sent(), name).toBe(1));
    }
  });
});

describe('onboarding', () => {
  it('normalises names, labels devices and counts recovery symbols', () => {
    expect(normaliseName('@Alice ')).toBe('alice');
    expect(deviceLabel('Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Safari/537.36 Edg/120')).toBe('Edge on Windows');
    expect(deviceLabel('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Safari/537.36')).toBe('Chrome on Linux');
    expect(deviceLabel('curl/8')).toBe('Browser');
    const key = 'ABCD-EFGH-'.repeat(5) + 'JK';
    expect(recoverySymbols(key)).toBe(42);
    expect(recoverySymbols('abcd efgh\n'.repeat(6) + '-XY-ZW')).toBe(52);
    expect(errorKey(refusal('nameTaken'))).toBe('nameTaken');
    expect(errorKey(refusal('internal'))).toBe('unreachable');
    expect(errorKey(new Error('timeout'))).toBe('unreachable');
  });

  it('sends the code for sign-up or login and moves to the code step', async () => {
    const { calls } = fakeRuntime({ isActive: false });
    setState('onboarding', 'mode', 'signin');
    await sendCode('  a@b.c ');
    expect(calls[0].args).toEqual(['a@b.c', 'login']);
    expect(state.onboarding).toMatchObject({ step: 'code', email: 'a@b.c' });
  });

  it('shows the invite field when the server wants one, and keeps a refused sign-up out of the client', async () => {
    const saved = new Uint8Array([9]);
    const fresh = { isActive: false, save: () => saved };
    const made = { ...fresh, initAccount: vi.fn(() => ({ rootKey: new Uint8Array(32), certificate: new Uint8Array(64) })) };
    const { runtime, calls } = fakeRuntime(made, (c) => {
      if (c.name === 'frameCompleteSignup') throw refusal('inviteRequired');
    });
    runtime.core.VeltClient.load = vi.fn(() => fresh as never);
    setState('onboarding', { email: 'a@b.c', step: 'code' });
    await createAccount(' 123456 ', ' @Alice', '  ');
    expect(made.initAccount).toHaveBeenCalledWith('alice');
    expect(calls[0].args.slice(0, 4)).toEqual(['a@b.c', '123456', 'alice', undefined]);
    expect(state.needInvite).toBe(true);
    expect(state.error?.key).toBe('inviteRequired');
    expect(state.busy).toBe(false);
    expect(runtime.session.client).toBe(fresh);
    expect(state.onboarding.step).toBe('code');
  });

  it('creates the account, publishes 10 key packages and shows the recovery key', async () => {
    const client = {
      isActive: false,
      save: () => new Uint8Array(1),
      recoveryKey: 'KEY',
      initAccount: () => {
        client.isActive = true;
        return { rootKey: new Uint8Array(32), certificate: new Uint8Array(64) };
      },
    };
    const { calls, writes } = fakeRuntime(client);
    setState('onboarding', { email: 'a@b.c', step: 'code' });
    await createAccount('123456', 'alice', '');
    expect(calls.map((c) => [c.name, c.args[0]])).toEqual([['frameCompleteSignup', 'a@b.c'], ['framePublishKeyPackages', 10]]);
    expect(state.onboarding).toMatchObject({ step: 'recovery', recoveryKey: 'KEY', username: 'alice' });
    expect(JSON.parse(new TextDecoder().decode(writes.get('onboarding')))).toMatchObject({ step: 'recovery' });
  });

  it('asks who it is while not active: signed out when revoked, back to the e-mail step when new while waiting', async () => {
    // status, step before, signed out, step after, username after
    const cases: [string, 'code' | 'waiting', boolean, string, string][] = [
      ['revoked', 'waiting', true, 'waiting', 'alice'],
      ['new', 'waiting', false, 'email', ''],
      ['new', 'code', false, 'code', 'alice'],
      ['pending', 'waiting', false, 'waiting', 'alice'],
    ];
    for (const [status, step, signedOut, after, username] of cases) {
      fakeRuntime({ isActive: false }, (c) => (c.name === 'frameMe' ? { me: { status } } : {}));
      setState('onboarding', { step, username: 'alice', linkCode: '123 456' });
      const signOut = vi.fn();
      await checkMe(signOut);
      expect([status, step, signOut.mock.calls.length > 0, state.onboarding.step, state.onboarding.username])
        .toEqual([status, step, signedOut, after, username]);
    }
  });

  it('tells a recovery key of another account from a mistyped one', async () => {
    for (const [text, key] of [['this recovery key belongs to another account', 'wrongRecovery'], ['invalid recovery key', 'badRecovery']]) {
      const client = { isActive: false, save: () => new Uint8Array(1), recover: () => { throw new Error(text); } };
      const { calls } = fakeRuntime(client);
      setState('onboarding', { step: 'restore', username: 'alice', rootKey: 'ab'.repeat(32) });
      await restore('x'.repeat(52), async () => undefined);
      expect(state.error?.key).toBe(key);
      expect(calls).toEqual([]);
    }
  });
});

describe('joining an account', () => {
  it('uploads no backup while the server backup comes down, and restarts contacts\' chats quietly', async () => {
    vi.useFakeTimers();
    try {
      const backed = { chats: { old: chat('old', { messages: [msg('1', 'bob', 1)] }) }, order: ['old'] };
      let release = () => undefined as void;
      const held = new Promise<void>((ok) => (release = ok));
      const client = {
        isActive: false,
        username: 'alice',
        fingerprint: fp('a'),
        save: () => new Uint8Array(1),
        recover: () => {
          client.isActive = true;
          return new Uint8Array(64);
        },
        openBackup: () => new TextEncoder().encode(JSON.stringify(backed)),
        sealBackup: vi.fn((plain: Uint8Array) => plain),
      };
      const { calls } = fakeRuntime(client, async (c) => {
        if (c.name === 'frameGetBackup') {
          await held;
          return { total: 1, data: new Uint8Array(1) };
        }
        if (c.name === 'frameLookup') return { account: { username: c.args[0], rootKey: new Uint8Array(32).fill(0xbb), devices: [] } };
        // bob has no key packages left: his chat cannot be started anew right now.
        if (c.name === 'frameClaimKeyPackages') throw refusal('noKeyPackages');
        return {};
      });
      setState({ phase: 'onboarding', onboarding: { ...state.onboarding, step: 'restore', username: 'alice', rootKey: 'ab'.repeat(32) } });
      const restoring = restore('x'.repeat(52), startChat);
      // A slow download: the 5 s backup timer of the save after recovering passes meanwhile.
      await vi.advanceTimersByTimeAsync(8000);
      expect(calls.filter((c) => c.name === 'framePutBackup')).toEqual([]);
      release();
      await restoring;
      expect(state.phase).toBe('ready');
      expect(calls.some((c) => c.name === 'frameClaimKeyPackages')).toBe(true);
      expect(state.error).toBeNull();
      expect(state.order).toEqual(['old']);
      await vi.advanceTimersByTimeAsync(6000);
      const puts = calls.filter((c) => c.name === 'framePutBackup');
      expect(puts.length).toBe(1);
      expect(Object.keys(decode<{ chats: object }>(client.sealBackup.mock.calls[0][0]).chats)).toEqual(['old']);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('an approval arriving', () => {
  it('is adopted only by a waiting device that knows its account, and a bundle it cannot open says so', async () => {
    const cert = new Uint8Array(64);
    const bundle = new Uint8Array(8);
    // active already, the record's username, the bundle fails to open → adopt tried, error shown
    const cases: [boolean, string, boolean, boolean, string | undefined][] = [
      [false, 'alice', false, true, undefined],
      [false, 'alice', true, true, 'linkFailed'],
      [false, '', false, false, undefined],
      [true, 'alice', false, false, undefined],
    ];
    for (const [active, username, fails, tried, error] of cases) {
      const client = {
        isActive: active,
        username: 'alice',
        fingerprint: fp('a'),
        save: () => new Uint8Array(1),
        adopt: vi.fn(() => {
          if (fails) throw new Error('malformed data');
          client.isActive = true;
        }),
        openBackup: () => new TextEncoder().encode('{}'),
      };
      fakeRuntime(client, (c) => (c.name === 'frameGetBackup' ? { total: 1, data: new Uint8Array(1) } : {}));
      setState({ phase: 'onboarding', error: null, onboarding: { ...state.onboarding, step: 'waiting', username } });
      await queueAdoption(cert, bundle);
      expect([active, username, fails, client.adopt.mock.calls.length > 0, state.error?.key]).toEqual([active, username, fails, tried, error]);
      if (tried && !fails) {
        expect(client.adopt).toHaveBeenCalledWith('alice', cert, bundle);
        expect(state.phase).toBe('ready');
      } else expect(state.phase).toBe('onboarding');
    }
  });
});

describe('a start that finds the account joined but the record still waiting', () => {
  it('finishes joining first, and restarts contacts\' chats only after a restore', async () => {
    for (const [step, restarted] of [['waiting', []], ['restore', ['bob']]] as const) {
      const client = {
        isActive: true,
        username: 'alice',
        fingerprint: fp('a'),
        save: () => new Uint8Array(1),
        openBackup: () => new TextEncoder().encode(JSON.stringify({ chats: { old: chat('old') }, order: ['old'] })),
      };
      const { calls } = fakeRuntime(client, (c) => (c.name === 'frameGetBackup' ? { total: 1, data: new Uint8Array(1) } : {}));
      setState({ phase: 'onboarding', chats: {}, order: [], onboarding: { ...state.onboarding, step, username: 'alice', rootKey: 'ab'.repeat(32) } });
      expect(joiningInterrupted()).toBe(true);
      const restart = vi.fn(async () => undefined);
      await resumeJoining(restart);
      expect(calls.map((c) => c.name).slice(0, 2)).toEqual(['framePublishKeyPackages', 'frameGetBackup']);
      expect(state.phase).toBe('ready');
      expect(state.order).toEqual(['old']);
      expect(restart.mock.calls.map((c) => (c as unknown[])[0])).toEqual(restarted);
    }
    // A new account at its recovery-key step, and a ready one (its record is fresh), have nothing to resume.
    for (const step of ['recovery', 'email'] as const) {
      fakeRuntime({ isActive: true });
      setState('onboarding', 'step', step);
      expect(joiningInterrupted()).toBe(false);
    }
  });
});

describe('backup', () => {
  it('uploads a 60000-byte backup as one chunk and 60001 bytes as two', async () => {
    for (const [size, chunks] of [[60000, [60000]], [60001, [60000, 1]]] as const) {
      const client = { isActive: true, sealBackup: vi.fn(() => new Uint8Array(size)) };
      const { calls } = fakeRuntime(client);
      await makeBackup();
      const puts = calls.filter((c) => c.name === 'framePutBackup');
      expect(puts.map((c) => (c.args[3] as Uint8Array).length)).toEqual(chunks);
      expect(new Set(puts.map((c) => c.args[0])).size).toBe(1);
      expect(puts.map((c) => [c.args[1], c.args[2]])).toEqual(chunks.map((_, i) => [i, chunks.length]));
      expect(decode(client.sealBackup.mock.calls[0][0 as never])).toEqual({ chats: {}, order: [], keys: {} });
    }
  });

  it('merges a backup under the local state: local messages and keys win, requests need both sides', () => {
    const local = {
      chats: { a: chat('a', { messages: [msg('2', 'bob', 2)], request: true }) },
      order: ['a'],
      keys: { p: new Uint8Array([1]) },
    };
    const merged = mergeBackup(local, {
      chats: { a: chat('a', { messages: [msg('1', 'bob', 1), msg('2', 'bob', 2)], request: false }), b: chat('b') },
      order: ['b', 'a'],
      keys: { p: new Uint8Array([2]), q: new Uint8Array([3]) },
    });
    expect(merged.chats.a.messages.map((m) => m.id)).toEqual(['1', '2']);
    expect(merged.chats.a.request).toBe(false);
    expect(merged.order).toEqual(['a', 'b']);
    expect(merged.keys).toEqual({ p: new Uint8Array([1]), q: new Uint8Array([3]) });
  });
});

describe('ensure', () => {
  it('reopens a closed chat with the given request flag and moves it to the front', () => {
    setState({ chats: { a: chat('a', { closed: true, request: false }), b: chat('b') }, order: ['b', 'a'] });
    ensureChat('a', { title: 'x', request: true });
    expect(state.chats.a).toMatchObject({ closed: false, request: true, title: 'bob' });
    expect(state.order).toEqual(['a', 'b']);
  });
});
