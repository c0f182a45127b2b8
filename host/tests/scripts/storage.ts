// Host test script: local storage and IndexedDB written in one run are read
// back in the next.
(() => {
  const report = (key: string, value: unknown) => console.log(`SONWICK-TEST ${JSON.stringify({ key, value })}`);
  const ipc = window.__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;

  function openDatabase(): Promise<IDBDatabase> {
    return new Promise((resolve, reject) => {
      const request = indexedDB.open("sonwick-host-test", 1);
      request.onupgradeneeded = () => request.result.createObjectStore("items");
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }

  function put(db: IDBDatabase, value: string): Promise<void> {
    return new Promise((resolve, reject) => {
      const tx = db.transaction("items", "readwrite");
      tx.objectStore("items").put(value, "key");
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
    });
  }

  function get(db: IDBDatabase): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const request = db.transaction("items").objectStore("items").get("key");
      request.onsuccess = () => resolve(request.result ?? null);
      request.onerror = () => reject(request.error);
    });
  }

  async function main(): Promise<void> {
    const db = await openDatabase();
    if (SONWICK_TEST_PARAMS.mode === "write") {
      localStorage.setItem("music.hostTest", "保存的值");
      await put(db, "数据库的值");
      report("written", true);
    } else {
      report("read", { local: localStorage.getItem("music.hostTest"), indexed: await get(db) });
    }
    db.close();
    await ipc!.invoke("quit_app");
  }

  window.addEventListener("load", () => void main());
})();
