import { afterEach, describe, expect, it } from 'vitest';
import { IDBFactory } from 'fake-indexeddb';
import { open } from './vault';
import { SaveChain } from './save-chain';
import { decode } from './json';

let factory = new IDBFactory();
afterEach(() => {
  factory = new IDBFactory();
});

const bytes = (...v: number[]) => new Uint8Array(v);

function rawRecords(name: string): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const r = factory.open(name, 1);
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

function raw<T>(db: IDBDatabase, key: string): Promise<T> {
  return new Promise((resolve, reject) => {
    const r = db.transaction('kv', 'readonly').objectStore('kv').get(key);
    r.onsuccess = () => resolve(r.result as T);
    r.onerror = () => reject(r.error);
  });
}

function rawPut(db: IDBDatabase, key: string, value: unknown): Promise<void> {
  return new Promise((resolve, reject) => {
    const tx = db.transaction('kv', 'readwrite');
    tx.objectStore('kv').put(value, key);
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
}

describe('encrypted store', () => {
  it('keeps records across opens, per profile, under a non-extractable key', async () => {
    const a = await open('default', { indexedDB: factory });
    await a.put('client', bytes(1, 2, 3));
    expect(await a.get('client')).toEqual(bytes(1, 2, 3));
    expect(await a.get('history')).toBeNull();

    const again = await open('default', { indexedDB: factory });
    expect(await again.get('client')).toEqual(bytes(1, 2, 3));
    const other = await open('x', { indexedDB: factory });
    expect(await other.get('client')).toBeNull();

    const db = await rawRecords('velt-default');
    const key = await raw<CryptoKey>(db, '__key');
    expect(key.extractable).toBe(false);
    expect(key.algorithm).toMatchObject({ name: 'AES-GCM', length: 256 });
    const sealed = await raw<{ iv: Uint8Array; data: Uint8Array }>(db, 'client');
    expect(sealed.iv).toHaveLength(12);
    expect(sealed.data).toHaveLength(3 + 16);
    db.close();
  });

  it('writes the same bytes twice as different ciphertexts', async () => {
    const s = await open('p', { indexedDB: factory });
    const db = await rawRecords('velt-p');
    await s.put('client', bytes(9, 9, 9, 9));
    const first = await raw<{ iv: Uint8Array; data: Uint8Array }>(db, 'client');
    await s.put('client', bytes(9, 9, 9, 9));
    const second = await raw<{ iv: Uint8Array; data: Uint8Array }>(db, 'client');
    expect(second.iv).not.toEqual(first.iv);
    expect(second.data).not.toEqual(first.data);
    db.close();
  });

  it('fails both reads when "client" and "history" are swapped, and a damaged record', async () => {
    const s = await open('p', { indexedDB: factory });
    await s.put('client', bytes(1));
    await s.put('history', bytes(2));
    const db = await rawRecords('velt-p');
    const c = await raw(db, 'client');
    const h = await raw<{ iv: Uint8Array; data: Uint8Array }>(db, 'history');
    await rawPut(db, 'client', h);
    await rawPut(db, 'history', c);
    await expect(s.get('client')).rejects.toThrow('failed authentication');
    await expect(s.get('history')).rejects.toThrow('failed authentication');

    const flipped = { iv: h.iv, data: h.data.slice() };
    flipped.data[0] ^= 1;
    await rawPut(db, 'outbox', flipped);
    await expect(s.get('outbox')).rejects.toThrow('failed authentication');
    await rawPut(db, 'social', 'not a record');
    await expect(s.get('social')).rejects.toThrow('damaged');
    db.close();
  });

  it('destroys the database even while another tab holds it open, and the next open makes a new key', async () => {
    const s = await open('p', { indexedDB: factory });
    await s.put('client', bytes(1));
    const otherTab = await rawRecords('velt-p');
    const oldRecord = await raw(otherTab, 'client');
    await s.destroy(); // blocked by otherTab: counts as done
    otherTab.close();
    const fresh = await open('p', { indexedDB: factory });
    expect(await fresh.get('client')).toBeNull();
    // A record sealed under the old key does not open under the new one.
    const db = await rawRecords('velt-p');
    await rawPut(db, 'client', oldRecord);
    await expect(fresh.get('client')).rejects.toThrow('failed authentication');
    db.close();
  });
});

describe('save chain', () => {
  it('writes client then history per save, in call order, each with the state of its turn', async () => {
    const writes: string[] = [];
    let chats = 'first';
    let state = 1;
    const store = {
      put: async (key: string, value: Uint8Array) => {
        await new Promise((r) => setTimeout(r, key === 'client' ? 5 : 0));
        writes.push(key === 'client' ? `client:${value[0]}` : `history:${decode<{ chats: string }>(value).chats}`);
      },
    };
    const chain = new SaveChain(store, () => ({ chats }));
    const client = { save: () => bytes(state) };
    const one = chain.save(client);
    state = 2;
    chats = 'second';
    const two = chain.save(client);
    await Promise.all([one, two]);
    expect(writes).toEqual(['client:2', 'history:second', 'client:2', 'history:second']);
  });

  it('writes client and history in one transaction where the store can', async () => {
    const factory = new IDBFactory();
    const store = await open('atomic', { indexedDB: factory });
    const batches: string[][] = [];
    const putAll = store.putAll;
    store.putAll = (records) => (batches.push(records.map(([k]) => k)), putAll(records));
    const chain = new SaveChain(store, () => ({ chats: 'x' }));
    await chain.save({ save: () => bytes(7) });
    expect(batches).toEqual([['client', 'history']]);
    expect(await store.get('client')).toEqual(bytes(7));
    expect(decode<{ chats: string }>((await store.get('history'))!).chats).toBe('x');

    // A rider goes into the same transaction, taken at the save's turn, and hears when it landed;
    // a single write queued after the save lands after it.
    const landed: number[] = [];
    let outbox = 1;
    chain.ride({ key: 'outbox', take: () => ({ bytes: bytes(outbox), landed: () => landed.push(outbox) }) });
    const saving = chain.save({ save: () => bytes(8) });
    const single = chain.write('outbox', () => bytes(outbox + 10));
    outbox = 2;
    expect(landed).toEqual([]);
    await Promise.all([saving, single]);
    expect(batches.slice(1)).toEqual([['client', 'history', 'outbox']]);
    expect(landed).toEqual([2]);
    expect(await store.get('outbox')).toEqual(bytes(12));
  });

  it('fails only the save whose write failed', async () => {
    let fail = true;
    const written: string[] = [];
    const store = {
      put: async (key: string) => {
        if (fail && key === 'history') {
          fail = false;
          throw new Error('quota');
        }
        written.push(key);
      },
    };
    const chain = new SaveChain(store, () => ({}));
    const client = { save: () => bytes(0) };
    const first = chain.save(client);
    const second = chain.save(client);
    await expect(first).rejects.toThrow('quota');
    await expect(second).resolves.toBeUndefined();
    expect(written).toEqual(['client', 'client', 'history']);
  });
});
