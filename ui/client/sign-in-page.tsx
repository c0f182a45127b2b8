import { useId, type FormEvent, type InputHTMLAttributes } from "react";
import { CheckCircle2, CircleAlert, Info, KeyRound, Loader2, X, type LucideIcon } from "lucide-react";
import type { AuthResult } from "./auth-api";
import { useSignInForm, type Availability } from "./use-sign-in-form";
import { onTabListKeyDown } from "../widgets";

export interface SignInPageProps {
  /** After a successful sign-in or registration; token and space are applied by then. */
  onSignedIn?(result: AuthResult): void;
  /** A notice for the shell, shown after the page has made way for the requested one. */
  onNotice?(text: string): void;
}

interface TextFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "onChange"> {
  label: string;
  onText(text: string): void;
}

/** A labelled text box of the form. */
function TextField({ label, onText, ...input }: TextFieldProps) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      <input {...input} onChange={(event) => onText(event.target.value)} />
    </label>
  );
}

interface MarkLook {
  className: string;
  label: string;
  text: string;
  Icon: LucideIcon;
  iconClassName?: string;
}

const AVAILABILITY_MARKS: Record<Exclude<Availability, "idle">, MarkLook> = {
  available: { className: "ok", label: "手机号可注册", text: "可用", Icon: CheckCircle2 },
  registered: { className: "taken", label: "手机号已注册", text: "已注册", Icon: CircleAlert },
  checking: { className: "busy", label: "正在检查手机号", text: "", Icon: Loader2, iconClassName: "spin" },
};

/** The mark beside the register phone: available, registered or being checked. */
function AvailabilityMark({ state }: { state: Availability }) {
  if (state === "idle") return null;
  const { className, label, text, Icon, iconClassName } = AVAILABILITY_MARKS[state];
  return (
    <span className={`availability ${className}`} aria-label={label}>
      <Icon size={14} className={iconClassName} aria-hidden="true" />
      {text}
    </span>
  );
}

/** Sign-in and registration with a phone number and a password or a one-time code. */
export function SignInPage({ onSignedIn, onNotice }: SignInPageProps) {
  const form = useSignInForm({ onSignedIn, onNotice });
  const phoneId = useId();
  const isRegister = form.mode === "register";
  const showPassword = isRegister || form.loginType === "password";
  const showCode = isRegister || form.loginType === "captcha";

  function onSubmit(event: FormEvent) {
    event.preventDefault();
    void form.submit();
  }

  return (
    <section className="sign-in-page">
      <form className="sign-in-card" onSubmit={onSubmit} noValidate>
        <header className="sign-in-head">
          <div className="sign-in-mark" aria-hidden="true">
            <KeyRound size={20} />
          </div>
          <h1>{isRegister ? "创建音乐账号" : "登录Sonwick"}</h1>
          {isRegister && <p className="muted">创建后自动拥有音乐空间。</p>}
        </header>

        {!isRegister && (
          <div className="segmented" role="tablist" onKeyDown={onTabListKeyDown} aria-label="登录方式">
            {(["password", "captcha"] as const).map((type) => (
              <button
                key={type}
                type="button"
                role="tab"
                aria-selected={form.loginType === type}
                tabIndex={form.loginType === type ? 0 : -1}
                className={form.loginType === type ? "is-active" : ""}
                onClick={() => form.chooseLoginType(type)}
              >
                {type === "password" ? "密码登录" : "验证码登录"}
              </button>
            ))}
          </div>
        )}

        <div className="field">
          <label className="field-label" htmlFor={phoneId}>
            手机号
          </label>
          <span className="field-row phone-row">
            <input
              id={phoneId}
              type="tel"
              inputMode="tel"
              autoComplete="username"
              maxLength={11}
              placeholder="请输入手机号"
              value={form.phone}
              onChange={(event) => form.changePhone(event.target.value)}
              onFocus={form.focusPhone}
              onBlur={form.blurPhone}
            />
            {isRegister && <AvailabilityMark state={form.availability} />}
          </span>
          {!isRegister && form.menuOpen && form.accounts.length > 0 && (
            <ul className="account-menu" role="listbox" aria-label="已记住的账号">
              {form.accounts.map((account) => (
                <li
                  key={account.phone}
                  role="option"
                  aria-selected={account.phone === form.currentPhone}
                  className={account.phone === form.currentPhone ? "is-current" : ""}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => form.pickAccount(account)}
                >
                  <span className="account-phone">{account.phone}</span>
                  <span className="account-note">已记住密码</span>
                  <button
                    type="button"
                    className="account-remove"
                    aria-label={`移除 ${account.phone}`}
                    onClick={(event) => {
                      event.stopPropagation();
                      void form.removeAccount(account);
                    }}
                  >
                    移除
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>

        {isRegister && (
          <TextField
            label="昵称"
            maxLength={50}
            placeholder="请输入昵称，可选"
            value={form.nickname}
            onText={form.setNickname}
          />
        )}

        {showPassword && (
          <TextField
            label="密码"
            type="password"
            autoComplete={isRegister ? "new-password" : "current-password"}
            placeholder="请输入密码"
            value={form.password}
            onText={form.changePassword}
          />
        )}

        {isRegister && (
          <TextField
            label="确认密码"
            type="password"
            autoComplete="new-password"
            placeholder="请再次输入密码"
            value={form.confirmPassword}
            onText={form.setConfirmPassword}
          />
        )}

        {showCode && (
          <label className="field">
            <span className="field-label">验证码</span>
            <span className="field-row">
              <input
                inputMode="numeric"
                autoComplete="one-time-code"
                placeholder="请输入验证码"
                value={form.code}
                onChange={(event) => form.changeCode(event.target.value)}
              />
              <button
                type="button"
                className="button secondary code-button"
                disabled={form.sendDisabled}
                onClick={() => void form.sendCode()}
              >
                {form.sendLabel}
              </button>
            </span>
          </label>
        )}

        {!isRegister && form.loginType === "password" && (
          <label className="check">
            <input
              type="checkbox"
              checked={form.remember}
              onChange={(event) => void form.toggleRemember(event.target.checked)}
            />
            <span>记住密码</span>
          </label>
        )}

        {form.info && (
          <p className="message info" role="status">
            <Info size={15} aria-hidden="true" />
            <span>{form.info}</span>
          </p>
        )}
        {form.error && (
          <p className="message error" role="alert">
            <X size={15} aria-hidden="true" />
            <span>{form.error}</span>
          </p>
        )}

        <button type="submit" className="button primary block" disabled={form.submitting}>
          {form.submitting ? "请稍候..." : isRegister ? "注册" : "登录"}
        </button>
        <button type="button" className="button link block" onClick={form.switchMode}>
          {isRegister ? "已有账号？登录" : "没有账号？注册"}
        </button>
      </form>
    </section>
  );
}
