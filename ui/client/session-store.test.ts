import { beforeEach, describe, expect, it, vi } from "vitest";
import { getAccessToken, setAccessToken } from "./http";
import { setBeforeLogout, useSessionStore } from "./session-store";

beforeEach(() => {
  setAccessToken("");
  useSessionStore.setState({ accessToken: "", refreshToken: "", userId: 0, phone: "", expiresAt: 0, isLoggedIn: false });
});

describe("SessionStore", () => {
  it.each<[string, Record<string, string>, { token: string; userId: number; phone: string; isLoggedIn: boolean }]>([
    ["nothing stored", {}, { token: "", userId: 0, phone: "", isLoggedIn: false }],
    [
      "a stored session",
      { "music.accessToken": "tok", "music.userId": "12", "music.phone": "13800000001", "music.expiresAt": "99" },
      { token: "tok", userId: 12, phone: "13800000001", isLoggedIn: true },
    ],
    ["a broken user id", { "music.accessToken": "tok", "music.userId": "x" }, { token: "tok", userId: 0, phone: "", isLoggedIn: true }],
  ])("restore with %s", (_case, stored, expected) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    useSessionStore.getState().restore();
    const state = useSessionStore.getState();
    expect({ token: state.accessToken, userId: state.userId, phone: state.phone, isLoggedIn: state.isLoggedIn }).toEqual(expected);
    expect(getAccessToken()).toBe(expected.token);
  });

  it.each<[number | undefined, number]>([
    [3600, 3600],
    [0, 86400],
    [undefined, 86400],
  ])("applyAuth with expiresIn %s stores expiry now + %i", (expiresIn, lifetime) => {
    vi.spyOn(Date, "now").mockReturnValue(1_000_000_000);
    useSessionStore.getState().applyAuth({ accessToken: "a", expiresIn, userId: 7, phone: "13800000001", spaceId: 1 });
    expect(localStorage.getItem("music.expiresAt")).toBe(String(1_000_000 + lifetime));
    expect(localStorage.getItem("music.refreshToken")).toBe("");
    expect(localStorage.getItem("music.accessToken")).toBe("a");
    expect(useSessionStore.getState().isLoggedIn).toBe(true);
  });

  it("logout clears the cloud queue first and removes the five keys, keeping space and accounts", () => {
    const order: string[] = [];
    setBeforeLogout(() => order.push(localStorage.getItem("music.accessToken") ?? "gone"));
    useSessionStore.getState().applyAuth({ accessToken: "a", refreshToken: "r", userId: 7, phone: "1", spaceId: 1 });
    localStorage.setItem("music.spaceId", "4");
    localStorage.setItem("music.login.account", "13800000001");
    useSessionStore.getState().logout();
    expect(order).toEqual(["a"]);
    for (const key of ["music.accessToken", "music.refreshToken", "music.userId", "music.phone", "music.expiresAt"]) {
      expect(localStorage.getItem(key)).toBeNull();
    }
    expect(localStorage.getItem("music.spaceId")).toBe("4");
    expect(localStorage.getItem("music.login.account")).toBe("13800000001");
    expect(useSessionStore.getState()).toMatchObject({ accessToken: "", userId: 0, isLoggedIn: false });
    expect(getAccessToken()).toBe("");
    setBeforeLogout(() => {});
  });
});
