// The core as the controller calls it: the client object's methods and the free functions,
// with the module's names and record shapes. A key the core leaves without a value reads as
// null, so optional fields are tested with `== null`.
import type { CoreClient } from '../boot/core';
import type { Attachment } from './types';

export interface JsDevice {
  deviceKey: Uint8Array;
  mailbox: Uint8Array;
  certificate: Uint8Array;
  label: string;
}

export interface JsAccount {
  username: string;
  rootKey: Uint8Array;
  devices: JsDevice[];
}

export interface JsPackage {
  deviceKey: Uint8Array;
  keyPackage: Uint8Array;
}

export interface Outgoing {
  to: Uint8Array;
  token: Uint8Array | null | undefined;
  payload: Uint8Array;
}

/** What chat operations return: tokens to register first, then envelopes to deliver. */
export interface SendResult {
  chatId?: string | null;
  register?: Uint8Array | null;
  outgoing: Outgoing[];
}

export type JsContent =
  | { type: 'message'; id: string; text: string; sentAt: number; replyTo: string | null; attachment: Attachment | null }
  | { type: 'react'; target: string; emoji: string; on: boolean }
  | { type: 'edit'; target: string; text: string; editedAt: number }
  | { type: 'delete'; target: string }
  | { type: 'typing'; at: number }
  | { type: 'read'; upTo: string; at: number };

export interface Member {
  username: string;
  fingerprint: string;
}

export type CoreEvent =
  | { type: 'joined'; chatId: string; members: Member[]; group?: { title: string; owner: string } | null }
  | { type: 'accepted'; chatId: string }
  | { type: 'message'; chatId: string; from: string; text: string; sentAt: number }
  | { type: 'content'; chatId: string; from: string; content: JsContent }
  | { type: 'members'; chatId: string; by: string; added: string[]; removed: string[] }
  | { type: 'left'; chatId: string; username: string }
  | { type: 'removed'; chatId: string; by: string }
  | { type: 'keys'; chatId: string; from: string; keys: { post: string; key: Uint8Array }[] }
  | { type: 'joinRequest'; username: string; fingerprint: string }
  | { type: 'updated'; chatId: string };

export interface Received extends SendResult {
  events: CoreEvent[];
}

export interface ChatInfo {
  id: string;
  accepted: boolean;
  contacts: Member[];
  group?: { title: string; owner: string } | null;
}

/** Every method of the client object the controller uses. */
export interface Client extends CoreClient {
  readonly username: string;
  readonly fingerprint: string;
  readonly deviceKey: Uint8Array;
  readonly recoveryKey?: string | null;
  initAccount(username: string): { rootKey: Uint8Array; certificate: Uint8Array };
  framePublishKeyPackages(id: number, count: number): Uint8Array;
  startLink(): Uint8Array;
  adopt(username: string, certificate: Uint8Array, bundle: Uint8Array): Uint8Array;
  recover(username: string, rootKey: Uint8Array, text: string): Uint8Array;
  approve(deviceKey: Uint8Array, linkKey: Uint8Array, payload: Uint8Array): { certificate: Uint8Array; bundle: Uint8Array };
  sealBackup(plain: Uint8Array): Uint8Array;
  openBackup(sealed: Uint8Array): Uint8Array;
  startChat(account: JsAccount, packages: JsPackage[], me: JsAccount, mine: JsPackage[], fingerprint?: string): SendResult;
  accept(chatId: string): SendResult;
  learn(account: JsAccount): SendResult;
  forget(chatId: string): Uint8Array | null | undefined;
  chats(): ChatInfo[];
  missingAccounts(): string[];
  sendContent(chatId: string, content: JsContent): Outgoing[];
  receive(payload: Uint8Array): Received;
  free?(): void;
}

/** The free functions the controller uses (frame builders are reached by name). */
export interface CoreFree {
  linkCode(deviceKey: Uint8Array, linkKey: Uint8Array): string;
  VeltClient: { load(saved: Uint8Array): Client; newDevice(): Client };
  [name: string]: unknown;
}
