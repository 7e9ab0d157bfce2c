// The per-profile encrypted store: one IndexedDB database "velt-<profile>" with one object
// store "kv". Its AES-GCM key is a non-extractable CryptoKey kept in the database itself
// under "__key": script can use it but never read it, and it dies with the database.
// Every other record is sealed with a fresh IV and bound to its own key name, so a record
// copied or moved under another name fails to open.

const VERSION = 1;
const KV = 'kv';
const KEY_RECORD = '__key';
const AD_PREFIX = 'velt-vault-v1:';

interface Sealed {
  iv: Uint8Array;
  data: Uint8Array;
}

export interface Store {
  readonly name: string;
  get(key: string): Promise<Uint8Array | null>;
  put(key: string, bytes: Uint8Array): Promise<void>;
  /** Writes several records in one transaction: all of them land, or none. */
  putAll(records: [string, Uint8Array][]): Promise<void>;
  destroy(): Promise<void>;
  close(): void;
}

export interface StoreEnv {
  indexedDB?: IDBFactory;
  subtle?: SubtleCrypto;
  randomBytes?: (n: number) => Uint8Array;
}

export function databaseName(profile: string): string {
  return 'velt-' + profile;
}

function done<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('store request failed'));
  });
}

function committed(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error('store write failed'));
    tx.onabort = () => reject(tx.error ?? new Error('store write aborted'));
  });
}

function openDatabase(factory: IDBFactory, name: string): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory.open(name, VERSION);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(KV)) db.createObjectStore(KV);
    };
    request.onsuccess = () => {
      const db = request.result;
      // Another tab deleting this profile (a wipe, or a reset after an update) must not wait
      // on a copy that stood aside and still holds the database open.
      db.onversionchange = () => db.close();
      resolve(db);
    };
    request.onerror = () => reject(request.error ?? new Error('store could not be opened'));
  });
}

function readOne<T>(db: IDBDatabase, key: string): Promise<T | undefined> {
  return done(db.transaction(KV, 'readonly').objectStore(KV).get(key)) as Promise<T | undefined>;
}

function additionalData(key: string): BufferSource {
  return new TextEncoder().encode(AD_PREFIX + key);
}

// Web Crypto wants views over plain ArrayBuffers; the store's arrays always are.
const view = (bytes: Uint8Array) => bytes as Uint8Array<ArrayBuffer>;

async function storeKey(db: IDBDatabase, subtle: SubtleCrypto): Promise<CryptoKey> {
  const existing = await readOne<CryptoKey>(db, KEY_RECORD);
  if (existing) return existing;
  const key = await subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
  const tx = db.transaction(KV, 'readwrite');
  // add, not put: should a key appear meanwhile, the records already sealed under it win.
  tx.objectStore(KV).add(key, KEY_RECORD);
  try {
    await committed(tx);
    return key;
  } catch (error) {
    const winner = await readOne<CryptoKey>(db, KEY_RECORD);
    if (winner) return winner;
    throw error;
  }
}

export async function open(profile: string, env: StoreEnv = {}): Promise<Store> {
  const factory = env.indexedDB ?? globalThis.indexedDB;
  const subtle = env.subtle ?? globalThis.crypto.subtle;
  const randomBytes = env.randomBytes ?? ((n: number) => globalThis.crypto.getRandomValues(new Uint8Array(n)));
  const name = databaseName(profile);
  const db = await openDatabase(factory, name);
  let key: CryptoKey;
  try {
    key = await storeKey(db, subtle);
  } catch (error) {
    db.close();
    throw error;
  }

  const putAll = async (records: [string, Uint8Array][]): Promise<void> => {
    const sealed: [string, Sealed][] = [];
    for (const [k, bytes] of records) {
      const iv = randomBytes(12);
      const data = new Uint8Array(
        await subtle.encrypt({ name: 'AES-GCM', iv: view(iv), additionalData: additionalData(k), tagLength: 128 }, key, view(bytes)),
      );
      sealed.push([k, { iv, data }]);
    }
    const tx = db.transaction(KV, 'readwrite');
    for (const [k, record] of sealed) tx.objectStore(KV).put(record, k);
    await committed(tx);
  };

  return {
    name,
    async get(k) {
      const record = await readOne<Sealed>(db, k);
      if (record === undefined) return null;
      if (!record || !(record.iv instanceof Uint8Array) || !(record.data instanceof Uint8Array)) {
        throw new Error(`store record "${k}" is damaged`);
      }
      try {
        const plain = await subtle.decrypt(
          { name: 'AES-GCM', iv: view(record.iv), additionalData: additionalData(k), tagLength: 128 },
          key,
          view(record.data),
        );
        return new Uint8Array(plain);
      } catch {
        throw new Error(`store record "${k}" failed authentication`);
      }
    },
    put: (k, bytes) => putAll([[k, bytes]]),
    putAll,
    close() {
      db.close();
    },
    destroy() {
      db.close();
      return new Promise<void>((resolve, reject) => {
        const request = factory.deleteDatabase(name);
        request.onsuccess = () => resolve();
        // Another open connection delays the deletion but it goes ahead once that closes.
        request.onblocked = () => resolve();
        request.onerror = () => reject(request.error ?? new Error('store could not be deleted'));
      });
    },
  };
}
