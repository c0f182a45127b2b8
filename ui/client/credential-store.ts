/**
 * Where remembered sign-in passwords live: the operating system's credential
 * store through host commands, or, in browser preview, memory for this
 * session only. Passwords never reach local storage.
 */
import { credentialDelete, credentialGet, credentialSet, isDesktop } from "../host";

export interface CredentialStore {
  get(account: string): Promise<string | null>;
  set(account: string, secret: string): Promise<void>;
  delete(account: string): Promise<void>;
}

/** Session-only store for browser preview (and tests). */
export function createMemoryCredentialStore(): CredentialStore {
  const secrets = new Map<string, string>();
  return {
    async get(account) {
      return secrets.get(account) ?? null;
    },
    async set(account, secret) {
      secrets.set(account, secret);
    },
    async delete(account) {
      secrets.delete(account);
    },
  };
}

function logFailure(action: string, error: unknown): void {
  console.warn(`credential ${action} failed:`, error);
}

/** The host's store. When the system has none, reads give nothing and writes are skipped. */
export function createHostCredentialStore(): CredentialStore {
  return {
    async get(account) {
      try {
        const secret = await credentialGet(account);
        return typeof secret === "string" && secret !== "" ? secret : null;
      } catch (error) {
        logFailure("read", error);
        return null;
      }
    },
    async set(account, secret) {
      try {
        await credentialSet(account, secret);
      } catch (error) {
        logFailure("write", error);
      }
    },
    async delete(account) {
      try {
        await credentialDelete(account);
      } catch (error) {
        logFailure("delete", error);
      }
    },
  };
}

let active: CredentialStore | null = null;

export function credentialStore(): CredentialStore {
  if (!active) active = isDesktop() ? createHostCredentialStore() : createMemoryCredentialStore();
  return active;
}

/** Replaces the store (tests). */
export function setCredentialStore(store: CredentialStore | null): void {
  active = store;
}
