import { Connection, type ConnectionHandlers } from '../net/connection';
import type { AuthClient } from '../net/frames';
import * as vault from '../store/vault';
import { decode } from '../store/json';
import { SaveChain } from '../store/save-chain';
import { readStored, removeStored } from '../app/storage';
import { DRAFTS_RECORD, readDrafts } from '../app/drafts';
import { freshOnboarding, setState, showError, state, type Onboarding } from '../app/state';
import type { Chat, OutboxEntry } from '../app/types';
import type { CoreApi, CoreClient } from './core';

export const REVOKED_FLAG = 'velt:revoked';

/** What the session needs from outside; the controller fills in the connection handlers. */
export interface SessionDeps {
  core: CoreApi;
  profile: string;
  openStore?: (profile: string) => Promise<vault.Store>;
  connect?: (client: AuthClient | null, handlers: ConnectionHandlers) => Connection;
  homeHandlers?: ConnectionHandlers;
  anonHandlers?: ConnectionHandlers;
  /** False once another tab has taken the lock: the start stops before it writes or connects. */
  holdsLock?: () => boolean;
}

/** The start was abandoned because another tab took the profile meanwhile. */
export class SessionSuperseded extends Error {
  constructor() {
    super('another tab took over the session');
    this.name = 'SessionSuperseded';
  }
}

/** A running session: the client, its store and its two connections. */
export class Session {
  outbox: OutboxEntry[] = [];
  home: Connection | null = null;
  anon: Connection | null = null;
  /** Records found damaged at the start and left out ("history", "outbox", "drafts", "onboarding"). */
  damaged: string[] = [];
  /** Timers of the outbox retry and the backup; cancelled when the tab stands aside. */
  readonly timers = new Set<unknown>();
  readonly saves: SaveChain;

  /** What the home connection signs with: always the session's current client object. */
  readonly auth = { frameAuth: (id: number, challenge: Uint8Array) => this.client.frameAuth(id, challenge) };

  constructor(
    public client: CoreClient,
    readonly store: vault.Store,
  ) {
    this.saves = new SaveChain(store, () => ({
      chats: state.chats,
      order: state.order,
      push: state.push,
      circleRequests: state.circleRequests,
      revoking: state.revoking,
      receipts: state.receipts,
      email: state.email,
      restorePending: state.restorePending,
    }));
  }

  save(): Promise<void> {
    return this.saves.save(this.client);
  }

  /** Another tab took over: stop talking to the server and touch nothing more. */
  standAside(): void {
    this.home?.close();
    this.anon?.close();
    for (const t of this.timers) clearTimeout(t as number);
    this.timers.clear();
  }
}

interface StoredHistory {
  chats?: Record<string, Chat>;
  order?: string[];
  push?: boolean;
  circleRequests?: Record<string, number>;
  revoking?: string[];
  receipts?: boolean;
  email?: string;
  restorePending?: boolean;
}

/** Messages left "sending" without an envelope in the outbox will never leave: they failed. */
export function failOrphans(chats: Record<string, Chat>, outbox: OutboxEntry[]): void {
  const queued = new Set(outbox.map((e) => e.msg).filter((m): m is string => !!m));
  for (const chat of Object.values(chats)) {
    for (const m of chat.messages ?? []) {
      if (m.delivery === 'sending' && !queued.has(chat.id + '/' + m.id)) m.delivery = 'failed';
    }
  }
}

/**
 * The sign-up progress is rewritten at every step, so an unreadable record only costs the
 * user that step again; it does not stop the start.
 */
function readOnboarding(bytes: Uint8Array | null): Onboarding {
  const fresh = freshOnboarding();
  if (!bytes) return fresh;
  try {
    const stored: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    return stored && typeof stored === 'object' ? { ...fresh, ...(stored as Partial<Onboarding>) } : fresh;
  } catch (error) {
    console.warn('onboarding record unreadable', error);
    return fresh;
  }
}

export async function startSession(deps: SessionDeps): Promise<Session> {
  const openStore = deps.openStore ?? ((p: string) => vault.open(p));
  const { core, profile } = deps;
  const holdsLock = deps.holdsLock ?? (() => true);
  // Every wait may end with the lock gone; nothing is written or opened after that.
  const owned = async <T>(pending: Promise<T>): Promise<T> => {
    const value = await pending;
    if (!holdsLock()) throw new SessionSuperseded();
    return value;
  };
  setState('phase', 'loading');

  let store = await owned(openStore(profile));

  removeStored(`velt:${profile}:client`);
  removeStored(`velt:${profile}:history`);

  if (readStored(REVOKED_FLAG, 'sessionStorage') !== null) {
    removeStored(REVOKED_FLAG, 'sessionStorage');
    showError('revokedNotice');
  }

  let client: CoreClient | null = null;
  let saved: Uint8Array | null;
  try {
    saved = await owned(store.get('client'));
  } catch (error) {
    // Without its keys this device can do nothing; the store is kept as it is, and the user
    // is told instead of waiting on the word mark.
    if (!(error instanceof SessionSuperseded)) showError('storeDamaged');
    throw error;
  }
  if (saved) {
    try {
      client = core.VeltClient.load(saved);
    } catch (error) {
      console.warn('saved state could not be restored', error);
      await owned(store.destroy());
      store = await owned(openStore(profile));
      showError('stateReset');
    }
  }
  const fresh = !client;
  if (!client) client = core.VeltClient.newDevice();
  const session = new Session(client, store);

  // A record that fails to open (damaged, or moved from another key) is left out and said
  // so; the device goes on with the rest. The next write of that record replaces it.
  const read = async (key: string): Promise<Uint8Array | null> => {
    try {
      return await owned(store.get(key));
    } catch (error) {
      if (error instanceof SessionSuperseded) throw error;
      console.warn('left out a damaged record', error);
      session.damaged.push(key);
      return null;
    }
  };

  const historyBytes = await read('history');
  const history: StoredHistory = historyBytes ? decode<StoredHistory>(historyBytes) : {};
  const chats = history.chats ?? {};

  const outboxBytes = await read('outbox');
  session.outbox = outboxBytes ? decode<OutboxEntry[]>(outboxBytes) : [];
  failOrphans(chats, session.outbox);

  // Drafts of chats no longer here are dropped, unless the history itself was lost (its chats
  // come back from the backup).
  const drafts = readDrafts(await read(DRAFTS_RECORD), historyBytes ? chats : undefined);

  setState({
    drafts,
    chats,
    order: history.order ?? [],
    push: history.push ?? false,
    circleRequests: history.circleRequests ?? {},
    revoking: history.revoking ?? [],
    receipts: history.receipts ?? true,
    email: history.email ?? '',
    restorePending: history.restorePending ?? false,
  });

  // A new device is saved at once so its device key and mailbox stay the same from the
  // first run on.
  if (fresh) await owned(session.save());

  setState('onboarding', readOnboarding(await read('onboarding')));
  if (session.damaged.length) showError('recordDamaged');

  const connect =
    deps.connect ?? ((c: AuthClient | null, handlers: ConnectionHandlers) => new Connection(c, handlers, { codec: core }));
  const status: ConnectionHandlers = {
    onStatus: (s) => {
      setState('status', s);
      // Also on the document, for tools and tests that watch the connection.
      if (typeof document !== 'undefined') document.documentElement.dataset.status = s;
    },
  };
  session.home = connect(session.auth, { ...status, ...deps.homeHandlers });
  session.anon = connect(null, { ...deps.anonHandlers });

  setState('phase', client.isActive ? 'ready' : 'onboarding');
  return session;
}
