// The browser's own cache database ("velkin-cache" in IndexedDB): the last service answers of the
// signed-in user, kept across reloads of the web application. Emptied at sign-out.
import type { PersistentAnswers } from './serviceAnswers';

export const CACHE_DB_NAME = 'velkin-cache';
const STORE = 'answers';

function request<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

/** Opens the cache database; null where the browser has none. */
export async function openBrowserCacheDb(idb: IDBFactory | undefined = globalThis.indexedDB): Promise<PersistentAnswers | null> {
  if (!idb) return null;
  const open = idb.open(CACHE_DB_NAME, 1);
  open.onupgradeneeded = () => {
    if (!open.result.objectStoreNames.contains(STORE)) open.result.createObjectStore(STORE);
  };
  const db = await request(open);
  const store = (mode: IDBTransactionMode) => db.transaction(STORE, mode).objectStore(STORE);
  return {
    read: (key) => request(store('readonly').get(key)),
    write: async (key, data) => {
      await request(store('readwrite').put(data, key));
    },
    clear: async () => {
      await request(store('readwrite').clear());
    },
  };
}
