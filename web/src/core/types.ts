// The typed shape of the core's interface. The facade (index.ts) binds every export by name;
// these declarations say what the web application may call and what comes back.

/** One candidate post for the "For you" ranking. */
export interface RankInput {
  ageMinutes: number;
  likes: number;
  replies: number;
  reposts: number;
  affinity: number;
  following: boolean;
  own: boolean;
  hasMedia: boolean;
}

/**
 * A decoded server frame: a reply (`type`, `to`, `ok`, `kind`, payload keys) or a push.
 * Records from the core carry every key of their shape; a key without a value reads as
 * undefined.
 */
export type ServerFrame = { type: string } & Record<string, unknown>;

export interface CoreFunctions {
  /** One score per input, in input order; throws naming the first bad input. */
  rankScores(inputs: readonly RankInput[]): Float64Array;
  /** The reserved title of circle chats. */
  circleTitle(): string;
  /** Checks and decodes one frame from the server. */
  decodeServerFrame(frame: Uint8Array): ServerFrame;
  /** Encrypts media under a fresh key in chunks of at most 60,000 bytes. */
  encryptMedia(plaintext: Uint8Array): EncryptedMedia;
  /** One chunk back to its plaintext; "malformed data" for a wrong key, index or byte. */
  decryptMediaChunk(key: Uint8Array, index: number, chunk: Uint8Array): Uint8Array;
  /** Opens a circle post with its key: the feed's post record under the circle post's id. */
  openCirclePost(signed: Uint8Array, key: Uint8Array, seq: number): Record<string, unknown>;
  /** The short code both devices show while linking. */
  linkCode(...args: unknown[]): string;
  /** The client frame builders: `frame` + request name; each returns the padded frame. */
  [builder: `frame${string}`]: (...args: never[]) => Uint8Array;
}

/** A media item of a post or profile: blob id and key of the encrypted upload. */
export interface MediaSpec {
  blob: string;
  key: Uint8Array;
  mime: string;
  width: number;
  height: number;
  durationMs: number;
  size: number;
  preview: Uint8Array;
}

export interface PostSpec {
  text: string;
  replyTo?: string;
  quoteOf?: string;
  repostOf?: string;
  media?: MediaSpec[];
  sensitive?: boolean;
  /** ms since 1970 */
  created: number;
}

export interface ProfileSpec {
  displayName?: string;
  bio?: string;
  avatar?: MediaSpec;
  banner?: MediaSpec;
  following?: string[];
  updated: number;
}

export interface EncryptedMedia {
  key: Uint8Array;
  chunks: Uint8Array[];
}

/** What the approving device sends the new one: its certificate and the link bundle. */
export interface Approval {
  certificate: Uint8Array;
  bundle: Uint8Array;
}

/** A circle post: its id, the signed object to publish and the post key for the circle. */
export interface SignedCirclePost {
  id: string;
  signed: Uint8Array;
  key: Uint8Array;
}

export interface SignedPost {
  id: string;
  signed: Uint8Array;
}

export interface NewAccount {
  rootKey: Uint8Array;
  certificate: Uint8Array;
}

/** One device of an account, as the directory lists it. */
export interface JsDevice {
  deviceKey: Uint8Array;
  mailbox: Uint8Array;
  certificate: Uint8Array;
  /** Not used by the messaging engine. */
  label: string;
}

/** An account as the directory lists it. */
export interface JsAccount {
  username: string;
  rootKey: Uint8Array;
  devices: JsDevice[];
}

/** One claimed key package. */
export interface JsPackage {
  deviceKey: Uint8Array;
  /** The serialized MLS KeyPackage message. */
  keyPackage: Uint8Array;
}

/** One invited account with a claimed package per device. */
export interface JsMember {
  account: JsAccount;
  packages: JsPackage[];
}

/** One delivery to make, passed unchanged to `frameSend`. */
export interface OutgoingEnvelope {
  /** The recipient's mailbox (32 bytes). */
  to: Uint8Array;
  /** The recipient's send token; absent to reach its intake. */
  token?: Uint8Array;
  /** The Envelope bytes. */
  payload: Uint8Array;
}

/** What chat operations return. */
export interface SendResult {
  /** Present only for operations that create a chat. */
  chatId?: string;
  /** 32-byte send-token hashes, concatenated; register them before delivering. */
  register: Uint8Array;
  outgoing: OutgoingEnvelope[];
}

export type AttachmentKind = "photo" | "video" | "file" | "voice";

export interface Attachment {
  kind: AttachmentKind;
  /** The server's blob id (32 characters). */
  blob: string;
  /** The media key (32 bytes). */
  key: Uint8Array;
  mime: string;
  name: string;
  size: number;
  width: number;
  height: number;
  durationMs: number;
  preview: Uint8Array;
  waveform: Uint8Array;
}

/** A content item of a chat, tagged by `type`. */
export type JsContent =
  | { type: "message"; id: string; text: string; sentAt: number; replyTo: string | null; attachment: Attachment | null }
  | { type: "react"; target: string; emoji: string; on: boolean }
  | { type: "edit"; target: string; text: string; editedAt: number }
  | { type: "delete"; target: string }
  | { type: "typing"; at: number }
  | { type: "read"; upTo: string; at: number };

/** A circle post key handed over in a chat. */
export interface JsKey {
  post: string;
  /** The post's content key (32 bytes). */
  key: Uint8Array;
}

/** Another account of a chat. */
export interface ChatContact {
  username: string;
  /** Lowercase hex of the account's root key. */
  fingerprint: string;
}

export interface GroupDetails {
  title: string;
  owner: string;
}

/** One entry of `chats()`. */
export interface ChatSummary {
  id: string;
  accepted: boolean;
  contacts: ChatContact[];
  /** Present only for group chats and circles. */
  group?: GroupDetails;
}

export interface JoinedEvent {
  type: "joined";
  chatId: string;
  members: ChatContact[];
  /** Present for group chats and circles. */
  group?: GroupDetails;
}
export interface MessageEvent {
  type: "message";
  chatId: string;
  from: string;
  text: string;
  sentAt: number;
}
export interface ContentEvent {
  type: "content";
  chatId: string;
  from: string;
  content: JsContent;
}
export interface AcceptedEvent {
  type: "accepted";
  chatId: string;
}
export interface MembersEvent {
  type: "members";
  chatId: string;
  by: string;
  added: string[];
  removed: string[];
}
export interface LeftEvent {
  type: "left";
  chatId: string;
  username: string;
}
export interface RemovedEvent {
  type: "removed";
  chatId: string;
  by: string;
}
export interface KeysEvent {
  type: "keys";
  chatId: string;
  from: string;
  keys: JsKey[];
}
export interface JoinRequestEvent {
  type: "joinRequest";
  username: string;
  fingerprint: string;
}
export interface UpdatedEvent {
  type: "updated";
  chatId: string;
}
export type ChatEvent =
  | JoinedEvent
  | MessageEvent
  | ContentEvent
  | AcceptedEvent
  | MembersEvent
  | LeftEvent
  | RemovedEvent
  | KeysEvent
  | JoinRequestEvent
  | UpdatedEvent;

/** What `receive` returns: the events, and the replies the core decided to send. */
export interface ReceiveResult {
  events: ChatEvent[];
  register: Uint8Array;
  outgoing: OutgoingEnvelope[];
}

/** What `epochClaim` returns: what the server is asked to reserve before a commit. */
export interface EpochClaim {
  /** The group handle (32 bytes). */
  group: Uint8Array;
  epoch: number;
  /** This device's claim holder value (32 bytes). */
  holder: Uint8Array;
}

/** What `leave` returns. */
export interface LeaveResult {
  outgoing: OutgoingEnvelope[];
  /** The inbound token's hash to revoke, when the chat had one. */
  revoke?: Uint8Array;
}

/** Methods and read-only properties of a `VeltClient` object. */
export interface VeltClientMethods {
  /** The opaque saved state, to be kept and handed to `VeltClient.load`. */
  save(): Uint8Array;
  initAccount(username: string): NewAccount;
  readonly username: string;
  readonly deviceKey: Uint8Array;
  readonly fingerprint: string;
  readonly isActive: boolean;
  /** The recovery key text (13 groups of 4), or undefined without a recovery secret. */
  readonly recoveryKey: string | undefined;
  /** Restores the account on this device from its recovery key; returns the new certificate. */
  recover(username: string, rootKey: Uint8Array, text: string): Uint8Array;
  /** The backup sealed under the recovery secret: nonce ‖ ciphertext ‖ tag. */
  sealBackup(plaintext: Uint8Array): Uint8Array;
  openBackup(sealed: Uint8Array): Uint8Array;
  /** A fresh one-time link key (replacing any pending link). */
  startLink(): Uint8Array;
  /** Certifies a new device and seals the account to its link key. */
  approve(deviceKey: Uint8Array, linkKey: Uint8Array, payload: Uint8Array): Approval;
  /** Takes the account from an approval; returns the payload. The link stays pending on failure. */
  adopt(username: string, certificate: Uint8Array, bundle: Uint8Array): Uint8Array;
  frameAuth(request: number, challenge: Uint8Array): Uint8Array;
  revokeSignature(deviceKey: Uint8Array): Uint8Array;
  framePublishKeyPackages(request: number, count: number): Uint8Array;
  /** A signed post and its id (lowercase hex). */
  signPost(spec: PostSpec): SignedPost;
  signAction(action: string, target: string, at: number): Uint8Array;
  signProfile(spec: ProfileSpec): Uint8Array;
  /** A one-to-one chat from the other account's claimed packages and one per own other device. */
  startChat(account: JsAccount, packages: JsPackage[], me: JsAccount, myPackages: JsPackage[], fingerprint?: string): SendResult;
  accept(chatId: string): SendResult;
  learn(account: JsAccount): SendResult;
  /** The inbound token's hash to revoke, when the chat had one. */
  forget(chatId: string): Uint8Array | undefined;
  chats(): ChatSummary[];
  missingAccounts(): string[];
  sendContent(chatId: string, content: JsContent): OutgoingEnvelope[];
  sendText(chatId: string, text: string, sentAt: number): OutgoingEnvelope[];
  sendKeys(chatId: string, keys: JsKey[], username?: string): OutgoingEnvelope[];
  /** Applies one delivery's Envelope bytes; throws the core's error text when it cannot. */
  receive(envelope: Uint8Array): ReceiveResult;
  /** 30 digits per account of the chat, in groups of five. */
  safetyNumber(chatId: string): string;
  createGroup(title: string, members: JsMember[], me: JsAccount, myPackages: JsPackage[]): SendResult;
  createCircle(members: JsMember[], me: JsAccount, myPackages: JsPackage[]): SendResult;
  /** Membership changes: call only while holding the claim for the group's current epoch. */
  addMembers(chatId: string, members: JsMember[]): SendResult;
  removeMember(chatId: string, username: string): SendResult;
  addDevice(chatId: string, account: JsAccount, pkg: JsPackage): SendResult;
  removeDevice(chatId: string, deviceKey: Uint8Array): SendResult;
  leave(chatId: string): LeaveResult;
  rename(chatId: string, title: string): OutgoingEnvelope[];
  epochClaim(chatId: string): EpochClaim;
  chatsWithDevice(deviceKey: Uint8Array): string[];
  chatsWithoutDevice(deviceKey: Uint8Array): string[];
  /** The keys of this account's other devices that are members of any chat, each once. */
  ownDevicesInChats(): Uint8Array[];
  signCirclePost(spec: PostSpec): SignedCirclePost;
  /** A signed join request for `owner`'s circle, as the Envelope to deliver to each of their devices. */
  joinRequest(owner: string, now: number): Uint8Array;
  /** Releases the core's object at once (otherwise it goes when the wrapper is collected). */
  free(): void;
}

/** The `VeltClient` class: its static constructors. */
export interface VeltClientStatics {
  newDevice(): VeltClientMethods;
  load(saved: Uint8Array): VeltClientMethods;
  readonly prototype: VeltClientMethods;
}
