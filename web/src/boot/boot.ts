import { setState } from '../app/state';
import { consumeLinks, lockName, profileName, type PendingLinks } from './profile';
import { takeLock, type LockManagerLike } from './lock';
import { SessionSuperseded, startSession, type Session, type SessionDeps } from './session';
import type { CoreApi } from './core';

export interface BootDeps {
  loadCore: () => Promise<CoreApi>;
  location?: Location;
  history?: History;
  locks?: LockManagerLike | null;
  /** Everything of the session but the core and the profile (tests swap the store and sockets). */
  session?: Omit<SessionDeps, 'core' | 'profile'>;
  /** The controller takes over each session once it has started. */
  onSession?: (session: Session, core: CoreApi) => void;
  /** This tab lost the session to another one. */
  onStandAside?: () => void;
}

let deps: BootDeps | null = null;
let profile = 'default';
let session: Session | null = null;
// Counts the times this tab lost the lock; a start begun before the last loss is stale.
let losses = 0;

/** The local profile this tab runs ("default" without ?as=). */
export function currentProfile(): string {
  return profile;
}

export function currentSession(): Session | null {
  return session;
}

function applyLinks(links: PendingLinks): void {
  if (links.join !== undefined) setState({ inviteCode: links.join, needInvite: true });
  if (links.chat) setState('pendingChat', links.chat);
}

/** Another tab stole the lock: close both connections, cancel timers, show "elsewhere". */
export function standAside(): void {
  losses += 1;
  deps?.onStandAside?.();
  session?.standAside();
  session = null;
  setState('phase', 'elsewhere');
}

async function run(): Promise<void> {
  if (!deps) return;
  // Counted before the first wait: a steal while the core is handed over also makes this start stale.
  const startedAt = losses;
  const core = await deps.loadCore();
  if (losses !== startedAt) return;
  try {
    session = await startSession({ ...deps.session, core, profile, holdsLock: () => losses === startedAt });
    deps.onSession?.(session, core);
  } catch (error) {
    if (error instanceof SessionSuperseded) return; // already showing "elsewhere"
    // The store could not be opened or read: stay on the word mark and say why in the console.
    console.error('session could not start', error);
  }
}

export async function boot(bootDeps: BootDeps): Promise<void> {
  deps = bootDeps;
  const location = bootDeps.location ?? globalThis.location;
  const history = bootDeps.history ?? globalThis.history;
  profile = profileName(location.search);

  applyLinks(consumeLinks(location, history));
  globalThis.addEventListener?.('hashchange', () => {
    // A chat link followed while ready is opened by the controller, which watches pendingChat.
    applyLinks(consumeLinks(location, history));
  });

  try {
    await bootDeps.loadCore();
  } catch (error) {
    console.error('core module could not be loaded', error);
    return;
  }

  const taken = await takeLock(lockName(profile), false, standAside, bootDeps.locks);
  if (!taken) {
    setState('phase', 'elsewhere');
    return;
  }
  await run();
}

/** Moves the session into this tab. */
export async function useHere(): Promise<void> {
  if (!deps) return;
  const taken = await takeLock(lockName(profile), true, standAside, deps.locks);
  if (taken) await run();
}
