// The application controller: takes over a started session, handles both connections,
// and offers the views their operations. Views never reach the core or a connection.
import { createEffect, createRoot, on } from 'solid-js';
import type { ConnectionHandlers } from '../net/connection';
import type { Session } from '../boot/session';
import { REVOKED_FLAG } from '../boot/session';
import { writeStored } from './storage';
import { state, setState } from './state';
import { TaskChain } from './chain';
import { Outbox } from './outbox';
import { cancel, client, later, live, rt, setRuntime, wireFor } from './runtime';
import { encode } from '../store/json';
import type { CoreFree } from './core';
import { queueDelivery, resumeLeavers } from './receive';
import { recoverHistory } from './backup';
import { flushWhenHidden } from './drafts';
import { addLinkRequest, removeRevoked } from './devices';
import { acceptCircles, connectCircleFeed } from './circles';
import { checkMe, enterReady, joiningInterrupted, onEnterReady, queueAdoption, resetReadyHooks, resumeJoining } from './onboarding';
import { openPendingLink, sendReceipt, settleDeliveries, startChat } from './conversation';
import { addCircleNotice, backupCircleKeys, dropCircleNotice, ownCircleKeys, recordCircleKeys, resetFeed, restoreCircleKeys, startFeed } from './social/sync';
import { loadAuthorPosts } from './social/load';

export const homeHandlers: ConnectionHandlers = {
  onReady: () => {
    if (live() && !client().isActive) checkMe(signOut).catch((error: unknown) => console.warn('account check failed', error));
  },
  onDeliver: (id, intake, payload) => {
    if (live()) void queueDelivery(id, intake, payload);
  },
  onLinkRequest: (request) => {
    if (live()) addLinkRequest(request);
  },
  onLinked: (certificate, bundle) => {
    if (live()) void queueAdoption(certificate, bundle);
  },
  onRevoked: () => {
    if (live()) signOut();
  },
};

export const anonHandlers: ConnectionHandlers = {
  onReady: () => {
    void live()?.outbox.flush();
  },
};

let disposeEffects: (() => void) | null = null;
let stopDrafts: (() => void) | null = null;
let disconnectFeed: (() => void) | null = null;

/** Circle deliveries reach the feed through this one seam (see app/circles.ts). */
function connectFeed(): () => void {
  return connectCircleFeed({
    keys: recordCircleKeys,
    loadPosts: async (owner) => void (await loadAuthorPosts(owner)),
    request: (username) => addCircleNotice(username, Date.now()),
    dismiss: dropCircleNotice,
    ownKeys: ownCircleKeys,
  });
}

/** Takes over a session that boot has started. */
export function attach(session: Session, core: CoreFree): void {
  detach();
  const wire = wireFor(session, core);
  const outbox = new Outbox(session.outbox, {
    send: (e) => wire('anon', 'frameSend', e.to, e.token ?? undefined, e.payload),
    register: (hashes) => wire('home', 'frameAddSendTokens', hashes),
    // In turn with the saves, so an older outbox never lands over a newer one.
    persist: (entries) => {
      session.saves.write('outbox', () => encode(entries())).catch((error: unknown) => console.warn('could not write outbox', error));
    },
    settle: settleDeliveries,
    setTimer: later,
    clearTimer: cancel,
  });
  // Every save writes the outbox with the client state; its new envelopes leave once it lands.
  session.saves.ride({
    key: 'outbox',
    take: () => {
      const snapshot = outbox.snapshot();
      return { bytes: encode(snapshot.entries), landed: snapshot.landed };
    },
  });
  setRuntime({
    core,
    session,
    wire,
    receive: new TaskChain((m, e) => console.warn(m, e)),
    outbox,
    backupTimer: null,
    receiptSent: new Map(),
    lastTyping: 0,
    backupKeys: backupCircleKeys,
  });
  resetReadyHooks();
  disconnectFeed = connectFeed();
  stopDrafts = flushWhenHidden();
  onEnterReady(openPendingLink);
  onEnterReady(() => void acceptCircles());
  // Signed-out devices of this account still in a chat: noted here, or signed out by another
  // device of the account that did not finish taking them out.
  onEnterReady(() => void removeRevoked());
  onEnterReady(resumeLeavers);
  onEnterReady(() => void startFeed().catch((error: unknown) => console.warn('feed failed to start', error)));
  disposeEffects = createRoot((dispose) => {
    // A chat link followed while ready opens at once.
    createEffect(on(() => state.pendingChat, () => openPendingLink(), { defer: true }));
    // Read receipts: when a chat opens and whenever its number of messages changes.
    createEffect(
      on(
        () => [state.active, state.active ? state.chats[state.active]?.messages.length : 0] as const,
        () => {
          if (state.phase === 'ready' && live()) sendReceipt();
        },
      ),
    );
    return dispose;
  });
  const owed = session.damaged.includes('history') || state.restorePending;
  if (owed && session.client.isActive && !joiningInterrupted()) void recoverHistory(restoreCircleKeys);
  if (joiningInterrupted()) {
    // The waiting or restore screen stays while joining finishes.
    setState('phase', 'onboarding');
    void resumeJoining(startChat);
  } else if (session.client.isActive && state.onboarding.step !== 'recovery') {
    enterReady();
  } else {
    // No account yet, or one whose recovery key is not confirmed yet: that screen stays.
    setState('phase', 'onboarding');
  }
}

/** The tab stood aside: stop everything of this session. */
export function detach(): void {
  const r = live();
  r?.outbox.stop();
  stopDrafts?.();
  stopDrafts = null;
  if (r) cancel(r.backupTimer);
  disposeEffects?.();
  resetFeed();
  disconnectFeed?.();
  disconnectFeed = null;
  disposeEffects = null;
  setRuntime(null);
}

function closeAll(): Session {
  const { session } = rt();
  detach();
  session.home?.close();
  session.anon?.close();
  return session;
}

function reload(): void {
  try {
    globalThis.location.replace(globalThis.location.pathname + globalThis.location.search);
  } catch {
    // nothing to reload outside a page
  }
}

/** The server revoked this device: everything local goes, and the next start says why. */
export function signOut(): void {
  const session = closeAll();
  session.store.destroy().catch(() => undefined).finally(() => {
    writeStored(REVOKED_FLAG, '1', 'sessionStorage');
    reload();
  });
}

/** The user wipes this device (settings). */
export function wipe(): void {
  const session = closeAll();
  session.store.destroy().catch(() => undefined).finally(reload);
}

export { rt };
