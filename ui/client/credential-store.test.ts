import { afterEach, describe, expect, it, vi } from "vitest";
import { createHostCredentialStore } from "./credential-store";

afterEach(() => {
  delete window.__SONWICK_DESKTOP__;
  delete window.__SONWICK_IPC__;
});

function desktop(invoke: (command: string, args: Record<string, unknown>) => Promise<unknown>) {
  window.__SONWICK_DESKTOP__ = true;
  window.__SONWICK_IPC__ = { label: "main", invoke, listen: () => () => {}, onCloseRequested: () => () => {} };
}

describe("host credential store", () => {
  it("keys one entry per phone through the host commands", async () => {
    const calls: [string, Record<string, unknown>][] = [];
    desktop(async (command, args) => {
      calls.push([command, args]);
      return command === "credential_get" ? "secret" : null;
    });
    const store = createHostCredentialStore();
    await store.set("13800000001", "secret");
    expect(await store.get("13800000001")).toBe("secret");
    await store.delete("13800000001");
    expect(calls).toEqual([
      ["credential_set", { account: "13800000001", secret: "secret" }],
      ["credential_get", { account: "13800000001" }],
      ["credential_delete", { account: "13800000001" }],
    ]);
  });

  it("without a system store, reads give nothing and writes are skipped", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    desktop(async () => {
      throw "系统凭据存储不可用";
    });
    const store = createHostCredentialStore();
    await expect(store.set("13800000001", "x")).resolves.toBeUndefined();
    await expect(store.get("13800000001")).resolves.toBeNull();
    await expect(store.delete("13800000001")).resolves.toBeUndefined();
  });
});
