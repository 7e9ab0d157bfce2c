// Sign-up, sign-in on a further device, and restore with the recovery key. Every step is
// merged into the onboarding record and stored, so a reload continues where the user was.
import type { MessageKey } from '../i18n';
import { freshOnboarding, state, setState, type Onboarding } from './state';
import { client, rt, unhex, hex, writeRecord } from './runtime';
import { restoreFirst, save } from './backup';
import { restoreCircleKeys } from './social/sync';
import { deviceLabel, normaliseName } from './label';
import { publishKeyPackages } from './outputs';
import type { Client } from './core';

/** Key packages published when an account is created or joined. */
export const FIRST_PACKAGES = 10;

/** Server refusals with a message of their own; anything else reads as `unreachable`. */
const SHOWN_KINDS = new Set([
  'badEmail', 'badCode', 'emailTaken', 'nameTaken', 'badName', 'inviteRequired', 'rateLimited', 'mailFailed', 'notActive',
]);

/** A failure that names the message to show. */
export class Shown extends Error {
  constructor(readonly key: MessageKey) {
    super(key);
  }
}

export function errorKey(error: unknown): MessageKey {
  if (error instanceof Shown) return error.key;
  const kind = (error as { kind?: unknown } | null)?.kind;
  return typeof kind === 'string' && SHOWN_KINDS.has(kind) ? (kind as MessageKey) : 'unreachable';
}

/** Busy while it runs, one error message when it fails. */
export async function guarded(run: () => Promise<void>): Promise<void> {
  setState({ busy: true, error: null });
  try {
    await run();
  } catch (error) {
    if (!(error instanceof Shown) && !(error as { kind?: unknown })?.kind) console.warn('onboarding request failed', error);
    setState('error', { key: errorKey(error) });
  } finally {
    setState('busy', false);
  }
}

export function updateOnboarding(fields: Partial<Onboarding>): void {
  setState('onboarding', fields);
  writeRecord('onboarding', state.onboarding);
}

export function chooseMode(mode: Onboarding['mode']): void {
  updateOnboarding({ mode });
}

export function sendCode(email: string): Promise<void> {
  return guarded(async () => {
    const address = email.trim();
    await rt().wire('home', 'frameStartEmail', address, state.onboarding.mode === 'signup' ? 'signup' : 'login');
    updateOnboarding({ email: address, step: 'code' });
  });
}

export function changeEmail(): void {
  setState('error', null);
  updateOnboarding({ step: 'email', linkCode: '', username: '', rootKey: '' });
}

/**
 * Puts back the client as it was saved: an account made here but refused by the server
 * must not stay half-made in memory.
 */
function rollBack(saved: Uint8Array): void {
  const r = rt();
  const old = r.session.client as unknown as Client;
  r.session.client = r.core.VeltClient.load(saved);
  old.free?.();
}

export function createAccount(code: string, username: string, invite: string): Promise<void> {
  return guarded(async () => {
    const r = rt();
    const name = normaliseName(username);
    const before = client().save();
    let account: { rootKey: Uint8Array; certificate: Uint8Array };
    try {
      account = client().initAccount(name);
    } catch {
      rollBack(before);
      throw new Shown('badName');
    }
    try {
      const inviteCode = invite.trim();
      await r.wire(
        'home', 'frameCompleteSignup', state.onboarding.email, code.trim(), name, inviteCode || undefined,
        account.rootKey, account.certificate, deviceLabel(),
      );
    } catch (error) {
      rollBack(before);
      if ((error as { kind?: unknown })?.kind === 'inviteRequired') setState('needInvite', true);
      throw error;
    }
    // The account exists on the server now: keep it before anything else can fail.
    await save();
    updateOnboarding({ step: 'recovery', username: name, recoveryKey: client().recoveryKey ?? '' });
    await publishKeyPackages(FIRST_PACKAGES).catch((error: unknown) => console.warn('key packages not published', error));
    await save();
  });
}

/** The recovery key is saved: the account is ready (and the address kept with the history). */
export function confirmRecovery(): void {
  setState('email', state.onboarding.email);
  enterReady();
  // The save restarts the backup timer: the first backup follows.
  save().catch((error: unknown) => console.warn('could not save', error));
}

export function signIn(code: string): Promise<void> {
  return guarded(async () => {
    const r = rt();
    const linkKey = client().startLink();
    // Saved first, so a reload while waiting keeps the same link key and code.
    await save();
    const reply = await r.wire('home', 'frameVerifyLogin', state.onboarding.email, code.trim(), linkKey, deviceLabel());
    const account = reply.account as { username: string; rootKey: Uint8Array };
    updateOnboarding({
      step: 'waiting',
      username: account.username,
      rootKey: hex(account.rootKey),
      linkCode: r.core.linkCode(client().deviceKey, linkKey),
    });
  });
}

export function showRestore(): void {
  setState('error', null);
  updateOnboarding({ step: 'restore' });
}

export function backToWaiting(): void {
  setState('error', null);
  updateOnboarding({ step: 'waiting' });
}

/** The approval from another device arrived: adopt the account (on the receive chain). */
export function queueAdoption(certificate: Uint8Array, bundle: Uint8Array): Promise<unknown> {
  return rt().receive.run(async () => {
    if (client().isActive || !state.onboarding.username) return;
    try {
      client().adopt(state.onboarding.username, certificate, bundle);
    } catch (error) {
      console.warn('could not open the approval', error);
      setState('error', { key: 'linkFailed' });
      return;
    }
    await save();
    await finishJoining();
  });
}

/** Letters and digits of a typed recovery key: the restore button needs 52. */
export function recoverySymbols(text: string): number {
  return (text.match(/[0-9a-zA-Z]/g) ?? []).length;
}

export function restore(text: string, restartChat: RestartChat): Promise<void> {
  return guarded(async () => {
    const r = rt();
    const before = client().save();
    let certificate: Uint8Array;
    try {
      certificate = client().recover(state.onboarding.username, unhex(state.onboarding.rootKey), text);
    } catch (error) {
      rollBack(before);
      throw new Shown(String((error as Error)?.message ?? error).includes('another account') ? 'wrongRecovery' : 'badRecovery');
    }
    try {
      await r.wire('home', 'frameRecover', certificate);
    } catch (error) {
      rollBack(before);
      throw error;
    }
    await save();
    await finishJoining();
    await restartContacts(restartChat);
  });
}

type RestartChat = (name: string, fingerprint: string, replace: string) => Promise<void>;

/**
 * Contacts get a chat from the recovered device; the old chat's history moves into it.
 * A contact that cannot be reached now keeps the old chat, and says nothing.
 */
async function restartContacts(restartChat: RestartChat): Promise<void> {
  for (const id of [...state.order]) {
    const chat = state.chats[id];
    if (!chat || chat.request || chat.group || chat.circle || chat.fingerprints.length !== 1) continue;
    const shown = state.error;
    await restartChat(chat.title, chat.fingerprints[0], id).catch(() => undefined);
    setState('error', shown);
  }
}

/**
 * The client holds the account but the record still waits for approval or a restore: the
 * page went away while the device was joining (the screen shows no change meanwhile, so a
 * reload there is likely). Joining is finished now, on the receive chain as an adoption is.
 */
export function resumeJoining(restartChat: RestartChat): Promise<unknown> {
  const restored = state.onboarding.step === 'restore';
  return rt().receive.run(async () => {
    await finishJoining();
    if (restored) await restartContacts(restartChat);
  });
}

/** Whether a start finds the account joined but its joining unfinished. */
export function joiningInterrupted(): boolean {
  return client().isActive && (state.onboarding.step === 'waiting' || state.onboarding.step === 'restore');
}

/** After an approval or a restore: key packages, the backup, then ready. */
export async function finishJoining(): Promise<void> {
  // Until the server's backup is merged in, an upload would replace it with this device's
  // empty history (the save that made the client active has started the backup timer).
  setState('restorePending', true);
  await publishKeyPackages(FIRST_PACKAGES).catch((error: unknown) => console.warn('key packages not published', error));
  // The packages' private keys live in the client: kept before the slow download, so a device
  // adding this one with a package it claimed meanwhile still reaches it after a reload.
  await save();
  setState('restoreProgress', { received: 0, total: 0 });
  try {
    await restoreFirst(restoreCircleKeys, (received, total) => setState('restoreProgress', { received, total }));
  } finally {
    setState('restoreProgress', null);
  }
  const more = Math.min(100, Math.max(0, Object.keys(state.chats).length - FIRST_PACKAGES + 2));
  if (more > 0) await publishKeyPackages(more).catch(() => undefined);
  setState('email', state.onboarding.email);
  enterReady();
  await save();
}

/** While not active: each time the home connection is ready, ask the server who we are. */
export async function checkMe(signOut: () => void): Promise<void> {
  const reply = await rt().wire('home', 'frameMe');
  const status = (reply.me as { status?: string } | null)?.status;
  if (status === 'revoked') signOut();
  else if (status === 'new' && state.onboarding.step === 'waiting') changeEmail();
}

let readyHooks: (() => void)[] = [];

/** Called on every entry to ready (the chat link, circles and the feed hook in here). */
export function onEnterReady(hook: () => void): void {
  readyHooks.push(hook);
}

export function resetReadyHooks(): void {
  readyHooks = [];
}

export function enterReady(): void {
  const c = client();
  setState({ me: c.username, fingerprint: c.fingerprint, phase: 'ready', onboarding: freshOnboarding() });
  writeRecord('onboarding', null);
  for (const hook of readyHooks) hook();
}
