import { createStore } from 'solid-js/store';
import type { MessageKey, Vars } from '../i18n';
import type { ConnectionStatus } from '../net/connection';
import type { Chat } from './types';

export type Phase = 'loading' | 'onboarding' | 'ready' | 'elsewhere';

export interface AppError {
  key: MessageKey;
  vars?: Vars;
}

export interface PendingChat {
  username: string;
  fingerprint: string;
}

/** Sign-up / sign-in progress; stored as "onboarding" after every change. */
export interface Onboarding {
  mode: 'signup' | 'signin';
  step: 'email' | 'code' | 'recovery' | 'waiting' | 'restore';
  email: string;
  username: string;
  rootKey: string;
  linkCode: string;
  recoveryKey: string;
}

export function freshOnboarding(): Onboarding {
  return { mode: 'signup', step: 'email', email: '', username: '', rootKey: '', linkCode: '', recoveryKey: '' };
}

/** A device asking to join this account, as the server announced it. */
export interface LinkRequest {
  deviceKey: Uint8Array;
  linkKey: Uint8Array;
  label: string;
  code: string;
  /** Answering it found the server no longer waiting: another device of the account answered it. */
  answered?: boolean;
}

export interface AccountDevice {
  deviceKey: Uint8Array;
  mailbox: Uint8Array;
  certificate: Uint8Array;
  label: string;
}

export interface AppState {
  phase: Phase;
  onboarding: Onboarding;
  /** Own username once ready. */
  me: string;
  /** Own account fingerprint (hex) once ready. */
  fingerprint: string;
  /** The address used to sign in on this device. */
  email: string;
  status: ConnectionStatus;
  chats: Record<string, Chat>;
  /** Chat ids, most recently active first. */
  order: string[];
  active: string | null;
  /** The one error the user must see, as a message key. */
  error: AppError | null;
  /** An onboarding request is running. */
  busy: boolean;
  /** Sign-up must show the invite field. */
  needInvite: boolean;
  inviteCode: string;
  push: boolean;
  links: LinkRequest[];
  devices: AccountDevice[];
  circleRequests: Record<string, number>;
  /** Own devices signed out from here that may still be in a chat (hex device keys). */
  revoking: string[];
  receipts: boolean;
  /**
   * The server's backup is owed to this device's history (it joined, or its history was found
   * damaged) and not merged in yet: no upload until it is. Kept in the history record.
   */
  restorePending: boolean;
  /** A joining device's history download: pieces received of the total (0 of 0 before the first). */
  restoreProgress: { received: number; total: number } | null;
  /** Text waiting to fill the composer when it next shows the support chat (the problem report). */
  draft: string;
  /** What was typed and not sent, per chat id (never blank); kept in the store record "drafts". */
  drafts: Record<string, string>;
  pendingChat: PendingChat | null;
  unseenNotices: number;
  installAvailable: boolean;
}

export function initialState(): AppState {
  return {
    phase: 'loading',
    onboarding: freshOnboarding(),
    me: '',
    fingerprint: '',
    email: '',
    status: 'connecting',
    chats: {},
    order: [],
    active: null,
    error: null,
    busy: false,
    needInvite: false,
    inviteCode: '',
    push: false,
    links: [],
    devices: [],
    circleRequests: {},
    revoking: [],
    receipts: true,
    restorePending: false,
    restoreProgress: null,
    draft: '',
    drafts: {},
    pendingChat: null,
    unseenNotices: 0,
    installAvailable: false,
  };
}

export const [state, setState] = createStore<AppState>(initialState());

export function showError(key: MessageKey, vars?: Vars): void {
  setState('error', { key, vars });
}
