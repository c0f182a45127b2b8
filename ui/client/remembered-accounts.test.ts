import { beforeEach, describe, expect, it } from "vitest";
import { createMemoryCredentialStore, setCredentialStore, type CredentialStore } from "./credential-store";
import {
  LAST_ACCOUNT_KEY,
  PLAIN_PASSWORD_KEY,
  REMEMBERED_ACCOUNTS_KEY,
  REMEMBER_FLAG_KEY,
  forgetAccountInList,
  forgetRememberedAccount,
  loadRememberedAccounts,
  rememberAccount,
  saveRememberedAccounts,
  updateRememberedPassword,
  type RememberedAccount,
} from "./remembered-accounts";

let store: CredentialStore;

beforeEach(() => {
  store = createMemoryCredentialStore();
  setCredentialStore(store);
});

function storedList(): unknown {
  return JSON.parse(localStorage.getItem(REMEMBERED_ACCOUNTS_KEY) ?? "null");
}

const account = (phone: string, updatedAt: number, password = `pw-${phone}`): RememberedAccount => ({
  phone,
  password,
  updatedAt,
});

describe("remembered accounts", () => {
  it("save keeps the newest five, stores no password and sets the flag and last account", async () => {
    const list = [1, 2, 3, 4, 5, 6].map((n) => account(`1380000000${n}`, n * 100));
    const kept = await saveRememberedAccounts(list);
    expect(kept.map((entry) => entry.phone)).toEqual(["13800000006", "13800000005", "13800000004", "13800000003", "13800000002"]);
    expect(localStorage.getItem(REMEMBERED_ACCOUNTS_KEY)).not.toContain("pw-");
    expect(storedList()).toEqual(kept.map(({ phone, updatedAt }) => ({ phone, updatedAt })));
    expect(localStorage.getItem(REMEMBER_FLAG_KEY)).toBe("true");
    expect(localStorage.getItem(LAST_ACCOUNT_KEY)).toBe("13800000006");
    expect(await store.get("13800000006")).toBe("pw-13800000006");
  });

  it("a sixth remembered account pushes out the one used longest ago", async () => {
    let list = await saveRememberedAccounts([1, 2, 3, 4, 5].map((n) => account(`1390000000${n}`, n)));
    list = await rememberAccount(list, "13911112222", "secret6");
    expect(list).toHaveLength(5);
    expect(list[0].phone).toBe("13911112222");
    expect(list.some((entry) => entry.phone === "13900000001")).toBe(false);
    expect(await store.get("13900000001")).toBeNull();
  });

  it("remembering a phone again replaces its older entry", async () => {
    let list = await saveRememberedAccounts([account("13800000001", 1), account("13800000002", 2)]);
    list = await rememberAccount(list, "13800000001", "new-password");
    expect(list.map((entry) => entry.phone)).toEqual(["13800000001", "13800000002"]);
    expect(list[0].password).toBe("new-password");
  });

  it("forgetting the only account removes the flag but keeps the last account", async () => {
    const list = await saveRememberedAccounts([account("13800000001", 1)]);
    const rest = await forgetAccountInList(list, "13800000001");
    expect(rest).toEqual([]);
    expect(localStorage.getItem(REMEMBER_FLAG_KEY)).toBeNull();
    expect(localStorage.getItem(LAST_ACCOUNT_KEY)).toBe("13800000001");
    expect(await store.get("13800000001")).toBeNull();
  });

  it.each<[string, string | null]>([
    ["not JSON", "{oops"],
    ["not a list", '{"phone":"13800000001"}'],
    ["missing", null],
  ])("a stored list that is %s reads as empty", async (_case, raw) => {
    if (raw !== null) localStorage.setItem(REMEMBERED_ACCOUNTS_KEY, raw);
    expect(await loadRememberedAccounts()).toEqual([]);
  });

  it("load skips entries whose phone is not text or that have no password, newest first", async () => {
    await store.set("13800000001", "a");
    await store.set("13800000003", "c");
    localStorage.setItem(
      REMEMBERED_ACCOUNTS_KEY,
      JSON.stringify([{ phone: 13800000009 }, { phone: " 13800000001 ", updatedAt: 5 }, { phone: "13800000002", updatedAt: 9 }, { phone: "13800000003" }]),
    );
    expect(await loadRememberedAccounts()).toEqual([
      { phone: "13800000001", password: "a", updatedAt: 5 },
      { phone: "13800000003", password: "c", updatedAt: 0 },
    ]);
  });

  it("moves plain passwords into the credential store and out of local storage", async () => {
    localStorage.setItem(
      REMEMBERED_ACCOUNTS_KEY,
      JSON.stringify([{ phone: "13800000001", password: "plain-1", updatedAt: 3 }]),
    );
    localStorage.setItem(LAST_ACCOUNT_KEY, "13800000002");
    localStorage.setItem(PLAIN_PASSWORD_KEY, "plain-2");
    localStorage.setItem(REMEMBER_FLAG_KEY, "true");
    const list = await loadRememberedAccounts();
    expect(localStorage.getItem(PLAIN_PASSWORD_KEY)).toBeNull();
    expect(localStorage.getItem(REMEMBERED_ACCOUNTS_KEY)).not.toContain("plain");
    expect(storedList()).toEqual([{ phone: "13800000001", updatedAt: 3 }]);
    expect(await store.get("13800000001")).toBe("plain-1");
    expect(await store.get("13800000002")).toBe("plain-2");
    // the flagged last account with a kept password joins the list as the newest
    expect(list.map((entry) => entry.phone)).toEqual(["13800000002", "13800000001"]);
  });

  it("forgetRememberedAccount of the last account removes it, its password and the flag", async () => {
    await saveRememberedAccounts([account("13800000001", 1)]);
    await forgetRememberedAccount(" 13800000001 ");
    expect(localStorage.getItem(LAST_ACCOUNT_KEY)).toBeNull();
    expect(localStorage.getItem(REMEMBER_FLAG_KEY)).toBeNull();
    expect(await store.get("13800000001")).toBeNull();
    expect(await loadRememberedAccounts()).toEqual([]);
  });

  it("forgetRememberedAccount of another account keeps the rest", async () => {
    await saveRememberedAccounts([account("13800000001", 2), account("13800000002", 1)]);
    await forgetRememberedAccount("13800000002");
    expect((await loadRememberedAccounts()).map((entry) => entry.phone)).toEqual(["13800000001"]);
    expect(localStorage.getItem(LAST_ACCOUNT_KEY)).toBe("13800000001");
  });

  it.each<[string, string, string, boolean]>([
    ["a listed phone", "13800000001", "newpass", true],
    ["an unknown phone", "13899999999", "newpass", false],
    ["an empty password", "13800000001", "", false],
    ["a blank phone", "  ", "newpass", false],
  ])("updateRememberedPassword for %s", async (_case, phone, password, expected) => {
    await saveRememberedAccounts([account("13800000001", 1)]);
    expect(await updateRememberedPassword(phone, password)).toBe(expected);
    expect(await store.get("13800000001")).toBe(expected ? "newpass" : "pw-13800000001");
  });
});
