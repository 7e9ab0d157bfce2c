// Device links seen from an account's existing device: the "New sign-in" requests, their
// approval (a fresh backup first, then the account handed over) and denial.
import { state, setState, type LinkRequest } from './state';
import { client, hex, later, live, rt, unhex } from './runtime';
import { makeBackup, save } from './backup';
import { claimed } from './claims';
import { Shown } from './onboarding';
import type { JsAccount, JsPackage, SendResult } from './core';

/** After an approval: passes of looking for the new device and adding it to every chat. */
export const ADD_PASSES = 60;
export const ADD_PASS_MS = 2000;

interface DeviceOps {
  chatsWithDevice(deviceKey: Uint8Array): string[];
  chatsWithoutDevice(deviceKey: Uint8Array): string[];
  addDevice(chatId: string, account: JsAccount, pkg: JsPackage): SendResult;
  removeDevice(chatId: string, deviceKey: Uint8Array): SendResult;
  revokeSignature(deviceKey: Uint8Array): Uint8Array;
  ownDevicesInChats(): Uint8Array[];
}

const ops = () => client() as unknown as DeviceOps;
const pause = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

/**
 * The account's device list, looked up afresh; the settings list follows it. A sign-in request
 * whose device the list holds was approved by another device of the account: it goes.
 */
async function lookUpDevices(): Promise<JsAccount> {
  const account = (await rt().wire('anon', 'frameLookup', state.me)).account as JsAccount;
  setState('devices', account.devices ?? []);
  const listed = new Set((account.devices ?? []).map((d) => hex(d.deviceKey)));
  if (state.links.some((l) => listed.has(hex(l.deviceKey)))) setState('links', (links) => links.filter((l) => !listed.has(hex(l.deviceKey))));
  return account;
}

let linksCheck: Promise<unknown> | null = null;

/**
 * A chat's set of devices changed while a sign-in request waits here: another device of the
 * account may have approved it and be adding the new device to every chat. The device list is
 * looked up again (one lookup at a time), which drops a request that was approved.
 */
export function checkLinks(): void {
  if (!state.links.length || linksCheck) return;
  linksCheck = lookUpDevices()
    .catch((error: unknown) => console.warn('device list not refreshed', error))
    .finally(() => (linksCheck = null));
}

/**
 * Refreshes the device list. A device of this account that some chat still holds but the list
 * no longer does was signed out, maybe by a device that could not finish taking it out: this
 * device takes it out then.
 */
export async function refreshDevices(): Promise<JsAccount> {
  const account = await lookUpDevices();
  const listed = new Set((account.devices ?? []).map((d) => hex(d.deviceKey)));
  if (ops().ownDevicesInChats().some((key) => !listed.has(hex(key)))) void removeRevoked();
  return account;
}

/** Adds a newly approved device of this account to every chat it is not in yet. */
export async function addToEveryChat(deviceKey: Uint8Array, passes = ADD_PASSES, gap = ADD_PASS_MS): Promise<void> {
  const key = hex(deviceKey);
  const started = rt();
  for (let pass = 0; pass < passes; pass++) {
    await pause(gap);
    // The tab stood aside or signed out: this session has nothing more to add.
    if (live() !== started) return;
    let me: JsAccount;
    try {
      me = await refreshDevices();
    } catch {
      continue;
    }
    if (!(me.devices ?? []).some((d) => hex(d.deviceKey) === key)) continue;
    const missing = ops().chatsWithoutDevice(deviceKey);
    if (missing.length === 0) break;
    for (const chatId of missing) {
      let pkg: JsPackage | undefined;
      try {
        const reply = await rt().wire('anon', 'frameClaimKeyPackages', state.me, deviceKey);
        pkg = (reply.packages as JsPackage[] | undefined)?.[0];
      } catch {
        pkg = undefined;
      }
      if (!pkg) break;
      const claimedPkg = pkg;
      await claimed(
        chatId,
        () => ops().addDevice(chatId, me, claimedPkg),
        () => ops().chatsWithoutDevice(deviceKey).includes(chatId),
      ).catch((error: unknown) => console.warn('device not added to ' + chatId, error));
    }
    if (ops().chatsWithoutDevice(deviceKey).length === 0) break;
  }
  if (live() === started) await refreshDevices().catch(() => undefined);
}

export function addLinkRequest(request: LinkRequest): void {
  const key = hex(request.deviceKey);
  if (state.links.some((l) => hex(l.deviceKey) === key)) return;
  const { deviceKey, linkKey, label, code } = request;
  setState('links', (links) => [...links, { deviceKey, linkKey, label, code }]);
}

/** Answering found the request gone: the dialog says so and then closes without a denial. */
function markAnswered(request: LinkRequest): void {
  const key = hex(request.deviceKey);
  setState('links', (l) => hex(l.deviceKey) === key, 'answered', true);
}

function dropRequest(request: LinkRequest): void {
  const key = hex(request.deviceKey);
  setState('links', (links) => links.filter((l) => hex(l.deviceKey) !== key));
}

export async function approveLink(request: LinkRequest): Promise<void> {
  try {
    await makeBackup();
  } catch (error) {
    console.warn('backup failed', error);
  }
  const { certificate, bundle } = client().approve(request.deviceKey, request.linkKey, new Uint8Array(0));
  try {
    await rt().wire('home', 'frameApproveLink', request.deviceKey, certificate, bundle);
  } catch (error) {
    // The server no longer waits on this request: another device of the account approved or
    // denied it. Nothing was approved here, and the dialog says so.
    if ((error as { kind?: unknown } | null)?.kind === 'notFound') {
      markAnswered(request);
      throw new Shown('signinAnswered');
    }
    throw error;
  }
  dropRequest(request);
  addToEveryChat(request.deviceKey).catch((error: unknown) => console.warn('device not added', error));
}

export function denyLink(request: LinkRequest): void {
  dropRequest(request);
  // Already answered: the user has been told (the message goes with the dialog), and there is
  // nothing left to deny.
  if (request.answered) {
    if (state.error?.key === 'signinAnswered') setState('error', null);
    return;
  }
  const r = rt();
  r.wire('home', 'frameDenyLink', request.deviceKey).catch((error: unknown) => {
    // Another device of the account answered first, maybe letting the device in: say so, and
    // show the device list as it is now.
    if ((error as { kind?: unknown } | null)?.kind !== 'notFound' || live() !== r) return;
    setState('error', { key: 'signinAnswered' });
    lookUpDevices().catch(() => undefined);
  });
}

/**
 * Signs another device of this account out for good: the server ends it at once, and it is
 * then taken out of every chat (in the background; failures are logged per chat and tried
 * again, also at the next start). Resolves once the server has accepted the revocation;
 * rejects when it did not.
 */
export async function revokeDevice(deviceKey: Uint8Array): Promise<void> {
  // This device leaves with "wipe this device" instead; revoking itself would strand it.
  if (hex(deviceKey) === hex(client().deviceKey)) throw new Error('this device cannot revoke itself');
  const signature = ops().revokeSignature(deviceKey);
  const key = hex(deviceKey);
  const r = rt();
  // Noted before the server is asked: a page closed the moment it accepted still takes the
  // device out of its chats at the next start. A note for a device that stays signed in does
  // nothing (only devices the account no longer lists are removed).
  if (!state.revoking.includes(key)) {
    setState('revoking', (keys) => [...keys, key]);
    await save();
  }
  await r.wire('home', 'frameRevokeDevice', deviceKey, signature);
  // Gone from the list once the server confirmed, even if the fresh lookup fails.
  setState('devices', (list) => list.filter((d) => hex(d.deviceKey) !== key));
  if (live() !== r) return;
  await lookUpDevices().catch(() => undefined);
  if (live() === r) void removeRevoked();
}

/** After a pass that left a signed-out device in a chat: passes more, this far apart. */
export const REMOVE_PASSES = 10;
export const REMOVE_PASS_MS = 30000;

let removing: { runtime: unknown; again: boolean; done: Promise<void> } | null = null;

/**
 * Takes every signed-out device of this account out of every chat that still has it: those
 * noted in `revoking` and any other device of the account that a chat holds, once the
 * account's device list (looked up afresh) no longer lists it. Whichever device of the
 * account gets there first commits the removal; the claim makes the others see it gone. A
 * note goes when its device is in no chat any more. Runs at start, after each revocation and
 * after a refresh of the device list that misses a device some chat holds, one pass at a
 * time; a pass that leaves a device somewhere (a claim ended "busy", a commit failed) is tried
 * again later.
 */
export function removeRevoked(): Promise<void> {
  const started = rt();
  if (removing && removing.runtime === started) {
    removing.again = true;
    return removing.done;
  }
  const run = { runtime: started as unknown, again: false, done: Promise.resolve() };
  run.done = (async () => {
    let left = false;
    do {
      run.again = false;
      try {
        left = await removePass();
      } catch (error) {
        console.warn('signed-out device not removed', error);
        left = true;
      }
    } while (run.again && live() === started);
    if (removing === run) removing = null;
    if (left && live() === started) retryRemoval();
  })();
  removing = run;
  return run.done;
}

let retries = { runtime: null as unknown, count: 0 };
function retryRemoval(): void {
  const r = rt();
  if (retries.runtime !== r) retries = { runtime: r, count: 0 };
  if (retries.count >= REMOVE_PASSES) return;
  retries.count++;
  later(() => {
    if (live()) void removeRevoked();
  }, REMOVE_PASS_MS);
}

/** One pass; true when a signed-out device is still in some chat. */
async function removePass(): Promise<boolean> {
  // Taken before the lookup: a device added to a chat since (a newly approved one, which the
  // account lists from its approval on) is not judged by a list older than it.
  const self = hex(client().deviceKey);
  const inChats = ops().ownDevicesInChats().map(hex);
  const suspects = [...new Set([...state.revoking, ...inChats])].filter((key) => key !== self);
  if (suspects.length === 0) return false;
  const started = rt();
  let listed: Set<string>;
  try {
    listed = new Set(((await lookUpDevices()).devices ?? []).map((d) => hex(d.deviceKey)));
  } catch (error) {
    console.warn('could not look up own devices', error);
    return true;
  }
  // A list without this device: it was signed out itself, and takes nobody out.
  if (!listed.has(self)) return false;
  let left = false;
  const finished: string[] = [];
  for (const key of suspects) {
    if (live() !== started) return false;
    // Still signed in (for a note: the revocation never reached the server), so the device stays.
    if (listed.has(key)) continue;
    await removeFromEveryChat(unhex(key));
    if (live() !== started) return false;
    if (ops().chatsWithDevice(unhex(key)).length === 0) finished.push(key);
    else left = true;
  }
  if (finished.some((k) => state.revoking.includes(k))) {
    setState('revoking', (keys) => keys.filter((k) => !finished.includes(k)));
    await save();
  }
  return left;
}

/** Removes a device from every chat that still has it, one claimed change per chat. */
export async function removeFromEveryChat(deviceKey: Uint8Array): Promise<void> {
  for (const chatId of ops().chatsWithDevice(deviceKey)) {
    await claimed(
      chatId,
      () => ops().removeDevice(chatId, deviceKey),
      () => ops().chatsWithDevice(deviceKey).includes(chatId),
    ).catch((error: unknown) => console.warn('device still in ' + chatId, error));
  }
}
