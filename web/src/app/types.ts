// Records the web application keeps in its store ("history" and "outbox" documents).
import type { MessageKey, Vars } from '../i18n';

export type Delivery = 'sending' | 'sent' | 'failed';

export interface Attachment {
  kind: 'photo' | 'video' | 'voice' | 'file';
  /** The server's blob id, 32 lowercase hexadecimal digits. */
  blob: string;
  key: Uint8Array;
  mime: string;
  name: string;
  size: number;
  width?: number;
  height?: number;
  durationMs?: number;
  preview?: Uint8Array;
  waveform?: Uint8Array;
}

export interface Notice {
  key: MessageKey;
  vars?: Vars;
}

export interface Message {
  id: string;
  from: string;
  text: string;
  sentAt: number;
  mine: boolean;
  delivery?: Delivery;
  replyTo?: string;
  attachment?: Attachment;
  edited?: number;
  reactions?: Record<string, string[]>;
  notice?: Notice;
}

export interface Chat {
  id: string;
  title: string;
  fingerprints: string[];
  messages: Message[];
  unread: number;
  request: boolean;
  closed?: boolean;
  group?: { owner: string };
  members?: string[];
  circle?: string;
  /**
   * Members who announced leaving and whose removal commit has not come yet: their removal
   * then shows no notice of its own, since the leave notice said it already.
   */
  leaving?: string[];
  typing?: Record<string, number>;
  readUpTo?: Record<string, number>;
}

export interface History {
  chats: Record<string, Chat>;
  order: string[];
  push: boolean;
  circleRequests: Record<string, number>;
  receipts: boolean;
}

export interface OutboxEntry {
  to: Uint8Array;
  token: Uint8Array | null;
  payload: Uint8Array;
  /** chat id + "/" + message id of the chat message this envelope carries */
  msg?: string;
  /**
   * Send-token hashes (32 bytes each) that must be registered before this envelope leaves;
   * present until the registration succeeded, so that a page closed in between registers
   * them again on its next run.
   */
  register?: Uint8Array;
}
