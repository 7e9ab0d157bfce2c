// The core as the controller calls it: the slice of the client object's methods and the free
// functions it uses, with the facade's record shapes. A key the core leaves without a value
// reads as undefined, so optional fields are tested with `== null`.
import type { CoreClient } from '../boot/core';
import type {
  ChatContact,
  ChatEvent,
  ChatSummary,
  ContentEvent,
  JsContent as CoreContent,
  OutgoingEnvelope,
  ReceiveResult,
  VeltClientMethods,
} from '../core/types';
import type { Attachment } from './types';

export type { JsAccount, JsDevice, JsPackage, SendResult } from '../core/types';
export type Outgoing = OutgoingEnvelope;
export type Member = ChatContact;
export type ChatInfo = ChatSummary;

type CoreMessage = Extract<CoreContent, { type: 'message' }>;

/**
 * A content item as the controller builds and keeps it: the same items, with the attachment as
 * the history stores it (its measurements optional).
 */
export type JsContent = Exclude<CoreContent, CoreMessage> | (Omit<CoreMessage, 'attachment'> & { attachment: Attachment | null });

export type CoreEvent = Exclude<ChatEvent, ContentEvent> | (Omit<ContentEvent, 'content'> & { content: JsContent });

export interface Received extends Omit<ReceiveResult, 'events'> {
  events: CoreEvent[];
}

/** Every method of the client object the controller uses. */
export interface Client
  extends CoreClient,
    Pick<
      VeltClientMethods,
      | 'username'
      | 'fingerprint'
      | 'deviceKey'
      | 'recoveryKey'
      | 'initAccount'
      | 'framePublishKeyPackages'
      | 'startLink'
      | 'adopt'
      | 'recover'
      | 'approve'
      | 'sealBackup'
      | 'openBackup'
      | 'startChat'
      | 'accept'
      | 'learn'
      | 'forget'
      | 'chats'
      | 'missingAccounts'
    > {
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
