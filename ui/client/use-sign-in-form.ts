/** State and rules of the sign-in page. */
import { useCallback, useEffect, useRef, useState } from "react";
import { AuthApi, isValidPhone, type AuthResult, type CaptchaScene, type LoginType } from "./auth-api";
import { describeError } from "./describe-error";
import { getBaseUrl } from "./http";
import {
  LAST_ACCOUNT_KEY,
  REMEMBER_FLAG_KEY,
  forgetAccountInList,
  loadRememberedAccounts,
  rememberAccount,
  type RememberedAccount,
} from "./remembered-accounts";
import { credentialStore } from "./credential-store";
import { useSessionStore } from "./session-store";

export type SignInMode = "login" | "register";
export type Availability = "idle" | "checking" | "available" | "registered";

const INVALID_PHONE = "请输入正确的手机号";
const PHONE_REGISTERED = "手机号已注册，可以直接切换到登录";
const REMEMBER_FAILED = "已登录，但未能记住密码：";

export interface SignInFormOptions {
  /**
   * Receives the authentication result after a successful sign-in or
   * registration. Token and space are already applied by then.
   */
  onSignedIn?(result: AuthResult): void;
  /** Shows a notice that outlives the page (the page is gone once signed in). */
  onNotice?(text: string): void;
}

type SceneRecord<T> = Record<CaptchaScene, T>;

export function connectionHint(text: string): string {
  if (!text.includes("无法连接服务器")) return text;
  const address = getBaseUrl().trim() || "未填写";
  return `${text}（当前地址：${address}，可在设置 → 服务连接中修改）`;
}

export function useSignInForm({ onSignedIn, onNotice }: SignInFormOptions) {
  const [mode, setMode] = useState<SignInMode>("login");
  const [loginType, setLoginType] = useState<LoginType>("password");
  const [loginPhone, setLoginPhone] = useState(() => localStorage.getItem(LAST_ACCOUNT_KEY) ?? "");
  const [loginPassword, setLoginPassword] = useState("");
  const [registerPhone, setRegisterPhone] = useState("");
  const [nickname, setNickname] = useState("");
  const [registerPassword, setRegisterPassword] = useState("");
  const [confirmPassword, setConfirmPassword] = useState("");
  const [codes, setCodes] = useState<SceneRecord<string>>({ login: "", register: "" });
  const [countdowns, setCountdowns] = useState<SceneRecord<number>>({ login: 0, register: 0 });
  const [sending, setSending] = useState<SceneRecord<boolean>>({ login: false, register: false });
  const [accounts, setAccounts] = useState<RememberedAccount[]>([]);
  const [remember, setRemember] = useState(() => localStorage.getItem(REMEMBER_FLAG_KEY) === "true");
  const [availability, setAvailability] = useState<{ state: Availability; phone: string }>({ state: "idle", phone: "" });
  const [error, setError] = useState("");
  const [info, setInfo] = useState("");
  const [submitting, setSubmitting] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);

  const modeRef = useRef(mode);
  modeRef.current = mode;
  const registerPhoneRef = useRef(registerPhone);
  registerPhoneRef.current = registerPhone;
  const availabilityRef = useRef(availability);
  availabilityRef.current = availability;
  const accountsRef = useRef(accounts);
  accountsRef.current = accounts;
  const menuTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const accountChanges = useRef<Promise<unknown>>(Promise.resolve());

  /**
   * Changes the remembered list one after another, each on the list the one
   * before it left, so quick presses never bring back a removed account.
   */
  const changeAccounts = useCallback(
    (change: (list: RememberedAccount[]) => Promise<RememberedAccount[]>): Promise<RememberedAccount[]> => {
      const run = accountChanges.current
        .then(() => change(accountsRef.current))
        .then((next) => {
          accountsRef.current = next;
          setAccounts(next);
          return next;
        });
      accountChanges.current = run.catch(() => undefined);
      return run;
    },
    [],
  );

  // Remembered accounts and the starting phone and password.
  useEffect(() => {
    let cancelled = false;
    void (async () => {
      const list = await loadRememberedAccounts();
      if (cancelled) return;
      setAccounts(list);
      if (list.length > 0) setRemember(true);
      const first = list[0];
      if (first) {
        setLoginPhone(first.phone);
        setLoginPassword(first.password);
        return;
      }
      const last = (localStorage.getItem(LAST_ACCOUNT_KEY) ?? "").trim();
      if (last) {
        const password = await credentialStore().get(last);
        if (!cancelled && password) setLoginPassword(password);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, []);

  // Both countdowns go down together once a second.
  const counting = countdowns.login > 0 || countdowns.register > 0;
  useEffect(() => {
    if (!counting) return;
    const timer = setInterval(() => {
      setCountdowns((current) => ({
        login: Math.max(0, current.login - 1),
        register: Math.max(0, current.register - 1),
      }));
    }, 1000);
    return () => clearInterval(timer);
  }, [counting]);

  useEffect(() => () => clearTimeout(menuTimer.current), []);

  const clearTexts = useCallback(() => {
    setError("");
    setInfo("");
  }, []);

  /** Register-mode availability check; resolves true when the phone may register. */
  const checkAvailability = useCallback(async (phoneText: string, showErrors: boolean): Promise<boolean> => {
    const phone = phoneText.trim();
    if (modeRef.current !== "register" || !phone) return true;
    if (!isValidPhone(phone)) {
      setAvailability({ state: "idle", phone });
      if (showErrors) setError(INVALID_PHONE);
      return false;
    }
    const last = availabilityRef.current;
    if (last.phone === phone && last.state === "available") return true;
    if (last.phone === phone && last.state === "registered") {
      if (showErrors) setError(PHONE_REGISTERED);
      return false;
    }
    setAvailability({ state: "checking", phone });
    availabilityRef.current = { state: "checking", phone };
    const stale = () => modeRef.current !== "register" || registerPhoneRef.current.trim() !== phone;
    try {
      const answer = await AuthApi.checkPhoneRegistered(phone);
      if (stale()) {
        if (modeRef.current !== "register") setAvailability({ state: "idle", phone: "" });
        return false;
      }
      if (answer?.registered) {
        setAvailability({ state: "registered", phone });
        if (showErrors) setError(PHONE_REGISTERED);
        return false;
      }
      setAvailability({ state: "available", phone });
      setError("");
      return true;
    } catch (failure) {
      if (stale()) {
        if (modeRef.current !== "register") setAvailability({ state: "idle", phone: "" });
        return false;
      }
      setAvailability({ state: "idle", phone });
      setError(describeError(failure));
      return false;
    }
  }, []);

  const scene: CaptchaScene = mode;
  const phone = mode === "login" ? loginPhone : registerPhone;
  const password = mode === "login" ? loginPassword : registerPassword;

  async function sendCode() {
    clearTexts();
    const currentScene = scene;
    const target = phone.trim();
    if (!target) return setError("请先输入手机号");
    if (!isValidPhone(target)) return setError(INVALID_PHONE);
    if (currentScene === "register" && !(await checkAvailability(target, true))) return;
    setSending((current) => ({ ...current, [currentScene]: true }));
    try {
      const result = await AuthApi.sendCaptcha(target, currentScene);
      const seconds = result?.cooldownSeconds ? result.cooldownSeconds : 60;
      setCountdowns((current) => ({ ...current, [currentScene]: seconds }));
      setInfo(result?.message || "验证码已发送，请留意短信或消息通知");
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setSending((current) => ({ ...current, [currentScene]: false }));
    }
  }

  async function submit() {
    clearTexts();
    const target = phone.trim();
    const code = codes[scene].trim();
    const isRegister = mode === "register";
    if (!target) return setError("请输入手机号");
    if (!isValidPhone(target)) return setError(INVALID_PHONE);
    if (isRegister && !(await checkAvailability(target, true))) return;
    if ((isRegister || loginType === "password") && password.length < 6) return setError("密码至少需要 6 位");
    if (isRegister && Array.from(nickname.trim()).length > 50) return setError("昵称长度不能超过 50 位");
    if (isRegister && registerPassword !== confirmPassword) return setError("两次输入的密码不一致");
    if ((isRegister || loginType === "captcha") && !code) return setError("请输入验证码");

    setSubmitting(true);
    try {
      const session = useSessionStore.getState();
      if (isRegister) {
        const result = await session.register(
          target,
          registerPassword,
          codes.register,
          confirmPassword,
          nickname.trim() || undefined,
        );
        setRegisterPhone("");
        setNickname("");
        setRegisterPassword("");
        setConfirmPassword("");
        setCodes((current) => ({ ...current, register: "" }));
        setAvailability({ state: "idle", phone: "" });
        onSignedIn?.(result);
      } else if (loginType === "password") {
        const result = await session.login(target, loginPassword, undefined, "password");
        // Signed in already: a failing account store costs the remembered password, not the session.
        try {
          if (remember) {
            await changeAccounts((list) => rememberAccount(list, target, loginPassword));
          } else {
            await changeAccounts((list) => forgetAccountInList(list, target));
            localStorage.setItem(LAST_ACCOUNT_KEY, target);
          }
        } catch (failure) {
          onNotice?.(`${REMEMBER_FAILED}${describeError(failure)}`);
        }
        onSignedIn?.(result);
      } else {
        const result = await session.login(target, "", codes.login, "captcha");
        try {
          localStorage.setItem(LAST_ACCOUNT_KEY, target);
        } catch {
          // storage unavailable: the next visit starts without the last account
        }
        onSignedIn?.(result);
      }
    } catch (failure) {
      setError(connectionHint(describeError(failure)));
    } finally {
      setSubmitting(false);
    }
  }

  function switchMode() {
    clearTexts();
    if (mode === "login") {
      setMode("register");
    } else {
      setMode("login");
      setLoginType("password");
    }
    setMenuOpen(false);
  }

  function chooseLoginType(type: LoginType) {
    if (type === loginType) return;
    clearTexts();
    setLoginType(type);
    if (type === "captcha") setMenuOpen(false);
  }

  function changePhone(text: string) {
    const value = text.trim();
    if (mode === "register") {
      setRegisterPhone(value);
      setAvailability({ state: "idle", phone: "" });
      setError("");
      return;
    }
    setLoginPhone(value);
    const match = accountsRef.current.find((account) => account.phone === value);
    if (match) {
      setLoginPassword(match.password);
      setRemember(true);
    }
  }

  function changePassword(text: string) {
    if (mode === "register") setRegisterPassword(text);
    else setLoginPassword(text);
  }

  function changeCode(text: string) {
    setCodes((current) => ({ ...current, [scene]: text.trim() }));
  }

  function focusPhone() {
    clearTimeout(menuTimer.current);
    if (mode === "login" && loginType === "password" && accountsRef.current.length > 0) setMenuOpen(true);
  }

  function blurPhone() {
    if (mode === "register") {
      void checkAvailability(registerPhoneRef.current, false);
      return;
    }
    clearTimeout(menuTimer.current);
    menuTimer.current = setTimeout(() => setMenuOpen(false), 120);
  }

  function pickAccount(account: RememberedAccount) {
    clearTimeout(menuTimer.current);
    setLoginPhone(account.phone);
    setLoginPassword(account.password);
    setRemember(true);
    setMenuOpen(false);
    clearTexts();
  }

  async function removeAccount(account: RememberedAccount) {
    clearTimeout(menuTimer.current);
    let next: RememberedAccount[];
    try {
      next = await changeAccounts((list) => forgetAccountInList(list, account.phone));
    } catch (failure) {
      setError(describeError(failure));
      return;
    }
    if (account.phone === loginPhone.trim()) {
      setLoginPassword("");
      setRemember(false);
    }
    if (next.length === 0) setMenuOpen(false);
  }

  async function toggleRemember(checked: boolean) {
    setRemember(checked);
    if (!checked) {
      const target = loginPhone.trim();
      if (target && accountsRef.current.some((account) => account.phone === target)) {
        await changeAccounts((list) => forgetAccountInList(list, target)).catch((failure: unknown) =>
          setError(describeError(failure)),
        );
      }
    }
  }

  const countdown = countdowns[scene];
  const sendLabel = countdown > 0 ? `${countdown}s` : sending[scene] ? "发送中..." : "发送验证码";

  return {
    mode,
    loginType,
    phone,
    password,
    nickname,
    confirmPassword,
    code: codes[scene],
    remember,
    accounts,
    availability: mode === "register" && availability.phone === registerPhone.trim() ? availability.state : "idle",
    error,
    info,
    submitting,
    menuOpen,
    currentPhone: loginPhone.trim(),
    sendLabel,
    sendDisabled: countdown > 0 || submitting || sending[scene],
    setNickname,
    setConfirmPassword,
    changePhone,
    changePassword,
    changeCode,
    chooseLoginType,
    switchMode,
    focusPhone,
    blurPhone,
    pickAccount,
    removeAccount,
    toggleRemember,
    sendCode,
    submit,
  };
}
