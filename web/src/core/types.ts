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
 * Records from the core carry every key of their shape; a key without a value reads as null
 * (the value encoding has no undefined).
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
  signPost(spec: Record<string, unknown>): SignedPost;
  signAction(action: string, target: string, at: number): Uint8Array;
  signCirclePost(spec: Record<string, unknown>): SignedCirclePost;
  signProfile(spec: Record<string, unknown>): Uint8Array;
  /** Releases the core's object at once (otherwise it goes when the wrapper is collected). */
  free(): void;
}

/** The `VeltClient` class: its static constructors. */
export interface VeltClientStatics {
  newDevice(): VeltClientMethods;
  load(saved: Uint8Array): VeltClientMethods;
  readonly prototype: VeltClientMethods;
}
