// What the settings dialog needs from the controller beyond the shared operations: the
// recovery key, which listed device is this one, inviting friends, and wiping this device.
import { desktop, serverOrigin } from '../config';
import { translate } from '../i18n';
import { client, hex, live } from './runtime';
import { inviteLink } from './conversation';
import { turnPushOff } from './push';
import { state } from './state';
import { wipe } from './controller';

/** The recovery key text, or "" when this device holds no recovery secret. */
export function recoveryKey(): string {
  if (!live()) return '';
  try {
    return client().recoveryKey ?? '';
  } catch {
    return '';
  }
}

export function isThisDevice(deviceKey: Uint8Array): boolean {
  return !!live() && hex(deviceKey) === hex(client().deviceKey);
}

/** The account fingerprint in groups of eight hexadecimal digits. */
export function fingerprintGroups(fingerprint: string): string[] {
  return fingerprint.match(/.{1,8}/g) ?? [];
}

export function ownInviteLink(): string {
  return inviteLink(serverOrigin);
}

/** The clipboard and the share sheet, the real ones unless a test passes its own. */
export interface ShareTarget {
  share?: (data: { title: string; text: string; url: string }) => Promise<void>;
  writeText?: (text: string) => Promise<void>;
}

function browserShare(): ShareTarget {
  const nav = globalThis.navigator as (Navigator & { share?: ShareTarget['share'] }) | undefined;
  return {
    share: typeof nav?.share === 'function' ? (data) => nav.share!(data) : undefined,
    writeText: nav?.clipboard ? (text) => nav.clipboard.writeText(text) : undefined,
  };
}

/** Copies a text; false when the clipboard refused (the caller shows nothing then). */
export async function copyText(text: string, target: ShareTarget = browserShare()): Promise<boolean> {
  if (!target.writeText) return false;
  try {
    await target.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/**
 * Invite friends: the share sheet where there is one (a cancelled share is fine), else the
 * text and the link on the clipboard. Resolves with "copied" only when something was copied.
 */
export async function inviteFriends(target: ShareTarget = browserShare()): Promise<'shared' | 'copied' | 'none'> {
  const text = translate('inviteText');
  const url = ownInviteLink();
  if (target.share) {
    await target.share({ title: 'Velt', text, url }).catch(() => undefined);
    return 'shared';
  }
  return (await copyText(`${text} ${url}`, target)) ? 'copied' : 'none';
}

/** Runs as an installed app: the desktop host, or a browser's standalone display. */
export function installedApp(standalone: boolean): boolean {
  return desktop || standalone;
}

/** Wipe from the settings: push off first (errors ignored), then everything local goes. */
export async function wipeDevice(): Promise<void> {
  if (state.push) await turnPushOff().catch(() => undefined);
  wipe();
}
