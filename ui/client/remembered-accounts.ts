/**
 * Remembered sign-in accounts: the list (phone and time) in local storage, the
 * passwords in the credential store. Plain passwords left in local storage by
 * older versions are moved into the credential store and removed.
 */
import { credentialStore } from "./credential-store";

export const REMEMBERED_ACCOUNTS_KEY = "music.login.rememberedAccounts";
export const LAST_ACCOUNT_KEY = "music.login.account";
export const REMEMBER_FLAG_KEY = "music.login.rememberPassword";
export const PLAIN_PASSWORD_KEY = "music.login.password";
export const MAX_REMEMBERED = 5;

export interface RememberedAccount {
  phone: string;
  password: string;
  updatedAt: number;
}

interface StoredEntry {
  phone: string;
  updatedAt: number;
  password?: string;
}

function readStoredEntries(): { entries: StoredEntry[]; hadPasswords: boolean } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(localStorage.getItem(REMEMBERED_ACCOUNTS_KEY) ?? "[]");
  } catch {
    parsed = [];
  }
  if (!Array.isArray(parsed)) return { entries: [], hadPasswords: false };
  const entries: StoredEntry[] = [];
  let hadPasswords = false;
  for (const item of parsed) {
    if (item === null || typeof item !== "object") continue;
    const record = item as Record<string, unknown>;
    if (typeof record.phone !== "string") continue;
    const updatedAt = typeof record.updatedAt === "number" && Number.isFinite(record.updatedAt) ? record.updatedAt : 0;
    const entry: StoredEntry = { phone: record.phone.trim(), updatedAt };
    if ("password" in record) {
      hadPasswords = true;
      if (typeof record.password === "string" && record.password !== "") entry.password = record.password;
    }
    entries.push(entry);
  }
  return { entries, hadPasswords };
}

function writeStoredEntries(entries: { phone: string; updatedAt: number }[]): void {
  localStorage.setItem(
    REMEMBERED_ACCOUNTS_KEY,
    JSON.stringify(entries.map(({ phone, updatedAt }) => ({ phone, updatedAt }))),
  );
}

/** Moves plain passwords out of local storage into the credential store. */
async function movePlainPasswords(): Promise<void> {
  const store = credentialStore();
  const { entries, hadPasswords } = readStoredEntries();
  if (hadPasswords) {
    for (const entry of entries) {
      if (entry.phone && entry.password) await store.set(entry.phone, entry.password);
    }
    writeStoredEntries(entries);
  }
  const plain = localStorage.getItem(PLAIN_PASSWORD_KEY);
  if (plain !== null) {
    const owner = (localStorage.getItem(LAST_ACCOUNT_KEY) ?? "").trim();
    if (owner && plain) await store.set(owner, plain);
    localStorage.removeItem(PLAIN_PASSWORD_KEY);
  }
}

let queue: Promise<unknown> = Promise.resolve();

/**
 * Runs one read-modify-write of the stored accounts after every earlier one
 * has ended, so that overlapping saves never interleave their writes.
 */
function serially<T>(step: () => Promise<T>): Promise<T> {
  const run = queue.then(step, step);
  queue = run.catch(() => undefined);
  return run;
}

function newestFirst(list: RememberedAccount[]): RememberedAccount[] {
  return [...list].sort((a, b) => b.updatedAt - a.updatedAt);
}

export async function loadRememberedAccounts(): Promise<RememberedAccount[]> {
  await movePlainPasswords();
  const store = credentialStore();
  const { entries } = readStoredEntries();
  const accounts: RememberedAccount[] = [];
  for (const entry of entries) {
    if (!entry.phone) continue;
    const password = await store.get(entry.phone);
    if (password) accounts.push({ phone: entry.phone, password, updatedAt: entry.updatedAt });
  }
  const lastAccount = (localStorage.getItem(LAST_ACCOUNT_KEY) ?? "").trim();
  if (
    localStorage.getItem(REMEMBER_FLAG_KEY) === "true" &&
    lastAccount &&
    !accounts.some((account) => account.phone === lastAccount)
  ) {
    const password = await store.get(lastAccount);
    if (password) accounts.push({ phone: lastAccount, password, updatedAt: Date.now() });
  }
  return newestFirst(accounts).slice(0, MAX_REMEMBERED);
}

export function saveRememberedAccounts(list: RememberedAccount[]): Promise<RememberedAccount[]> {
  return serially(() => saveNow(list));
}

async function saveNow(list: RememberedAccount[]): Promise<RememberedAccount[]> {
  const store = credentialStore();
  const kept = newestFirst(
    list
      .map((account) => ({ ...account, phone: account.phone.trim() }))
      .filter((account) => account.phone && account.password),
  ).slice(0, MAX_REMEMBERED);

  const previous = new Set(readStoredEntries().entries.map((entry) => entry.phone));
  const lastAccount = (localStorage.getItem(LAST_ACCOUNT_KEY) ?? "").trim();
  if (lastAccount) previous.add(lastAccount);
  const keptPhones = new Set(kept.map((account) => account.phone));

  writeStoredEntries(kept);
  for (const account of kept) await store.set(account.phone, account.password);
  for (const phone of previous) if (phone && !keptPhones.has(phone)) await store.delete(phone);

  if (kept.length > 0) {
    localStorage.setItem(REMEMBER_FLAG_KEY, "true");
    localStorage.setItem(LAST_ACCOUNT_KEY, kept[0].phone);
  } else {
    localStorage.removeItem(REMEMBER_FLAG_KEY);
  }
  return kept;
}

export function rememberAccount(
  list: RememberedAccount[],
  phone: string,
  password: string,
): Promise<RememberedAccount[]> {
  const trimmed = phone.trim();
  return saveRememberedAccounts([
    { phone: trimmed, password, updatedAt: Date.now() },
    ...list.filter((account) => account.phone !== trimmed),
  ]);
}

export function forgetAccountInList(list: RememberedAccount[], phone: string): Promise<RememberedAccount[]> {
  const trimmed = phone.trim();
  return saveRememberedAccounts(list.filter((account) => account.phone !== trimmed));
}

export function forgetRememberedAccount(phone: string): Promise<void> {
  return serially(() => forgetNow(phone));
}

async function forgetNow(phone: string): Promise<void> {
  const trimmed = phone.trim();
  if (!trimmed) return;
  const wasLastAccount = (localStorage.getItem(LAST_ACCOUNT_KEY) ?? "").trim() === trimmed;
  const list = await loadRememberedAccounts();
  const remaining = await saveNow(list.filter((account) => account.phone !== trimmed));
  if (wasLastAccount) {
    localStorage.removeItem(LAST_ACCOUNT_KEY);
    await credentialStore().delete(trimmed);
    if (remaining.length === 0) localStorage.removeItem(REMEMBER_FLAG_KEY);
  }
}

export function updateRememberedPassword(phone: string, password: string): Promise<boolean> {
  return serially(() => updatePasswordNow(phone, password));
}

async function updatePasswordNow(phone: string, password: string): Promise<boolean> {
  const trimmed = phone.trim();
  if (!trimmed || !password) return false;
  const list = await loadRememberedAccounts();
  if (!list.some((account) => account.phone === trimmed)) return false;
  await saveNow(
    list.map((account) => (account.phone === trimmed ? { phone: trimmed, password, updatedAt: Date.now() } : account)),
  );
  return true;
}
