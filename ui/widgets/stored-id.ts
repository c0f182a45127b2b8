/** A positive id kept in local storage as decimal text, for the navigation targets that survive a restart. */
export interface StoredId {
  /** The stored id; a missing value, or one that is not a finite number above 0, reads as none. */
  read(): number | null;
  /** Stores the id, or removes the key for none. */
  write(id: number | null): void;
}

export function storedId(key: string): StoredId {
  return {
    read() {
      const raw = localStorage.getItem(key);
      if (raw === null || raw.trim() === "") return null;
      const value = Number(raw);
      return Number.isFinite(value) && value > 0 ? value : null;
    },
    write(id) {
      if (id === null) localStorage.removeItem(key);
      else localStorage.setItem(key, String(id));
    },
  };
}
