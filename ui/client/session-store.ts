/** The signed-in session, mirrored in local storage. */
import { create } from "zustand";
import { AuthApi, type AuthResult, type LoginType } from "./auth-api";
import { ACCESS_TOKEN_KEY, setAccessToken } from "./http";

const REFRESH_TOKEN_KEY = "music.refreshToken";
const USER_ID_KEY = "music.userId";
const PHONE_KEY = "music.phone";
const EXPIRES_AT_KEY = "music.expiresAt";

export interface SessionState {
  accessToken: string;
  refreshToken: string;
  userId: number;
  phone: string;
  expiresAt: number;
  isLoggedIn: boolean;
  restore(): void;
  login(phone: string, password: string, captchaCode: string | undefined, loginType: LoginType): Promise<AuthResult>;
  register(
    phone: string,
    password: string,
    captchaCode: string,
    confirmPassword: string,
    nickname?: string,
  ): Promise<AuthResult>;
  applyAuth(result: AuthResult): void;
  logout(): void;
}

let beforeLogout: () => void = () => {};

/** The player store registers here how cloud songs leave its queue on sign-out. */
export function setBeforeLogout(hook: () => void): void {
  beforeLogout = hook;
}

let applyAuthSpace: (result: AuthResult) => void = () => {};

/**
 * The current-space store registers here how a sign-in answer's space is
 * applied. It runs inside `applyAuth`, after the token is installed and before
 * the session counts as signed in, so no page ever sends the new token under
 * the previous user's space.
 */
export function setAuthSpaceApplier(hook: (result: AuthResult) => void): void {
  applyAuthSpace = hook;
}

function readNumber(key: string): number {
  const value = Number(localStorage.getItem(key) ?? "");
  return Number.isFinite(value) ? value : 0;
}

const signedOut = { accessToken: "", refreshToken: "", userId: 0, phone: "", expiresAt: 0, isLoggedIn: false };

export const useSessionStore = create<SessionState>((set, get) => ({
  ...signedOut,

  restore() {
    const accessToken = localStorage.getItem(ACCESS_TOKEN_KEY) ?? "";
    setAccessToken(accessToken);
    set({
      accessToken,
      refreshToken: localStorage.getItem(REFRESH_TOKEN_KEY) ?? "",
      userId: readNumber(USER_ID_KEY),
      phone: localStorage.getItem(PHONE_KEY) ?? "",
      expiresAt: readNumber(EXPIRES_AT_KEY),
      isLoggedIn: accessToken !== "",
    });
  },

  async login(phone, password, captchaCode, loginType) {
    const result = await AuthApi.login({ phone, password, captchaCode, loginType });
    get().applyAuth(result);
    return result;
  },

  async register(phone, password, captchaCode, confirmPassword, nickname) {
    const result = await AuthApi.register({ phone, nickname, password, confirmPassword, captchaCode });
    get().applyAuth(result);
    return result;
  },

  applyAuth(result) {
    const lifetime = result.expiresIn ? result.expiresIn : 86400;
    const expiresAt = Math.floor(Date.now() / 1000) + lifetime;
    const refreshToken = result.refreshToken ?? "";
    setAccessToken(result.accessToken);
    localStorage.setItem(REFRESH_TOKEN_KEY, refreshToken);
    localStorage.setItem(USER_ID_KEY, String(result.userId ?? 0));
    localStorage.setItem(PHONE_KEY, result.phone ?? "");
    localStorage.setItem(EXPIRES_AT_KEY, String(expiresAt));
    applyAuthSpace(result);
    set({
      accessToken: result.accessToken,
      refreshToken,
      userId: result.userId ?? 0,
      phone: result.phone ?? "",
      expiresAt,
      isLoggedIn: result.accessToken !== "",
    });
  },

  logout() {
    beforeLogout();
    for (const key of [ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY, USER_ID_KEY, PHONE_KEY, EXPIRES_AT_KEY]) {
      localStorage.removeItem(key);
    }
    setAccessToken("");
    set(signedOut);
  },
}));

export const SessionStore = useSessionStore;
