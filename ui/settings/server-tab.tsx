import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { checkServer, DEFAULT_BASE_URL, describeError, getBaseUrl, setBaseUrl, useSessionStore } from "../client";
import { endSession } from "./use-settings";

export interface ServerTabProps {
  onNotice(text: string): void;
}

/** Text of the notice when a new address ends the session of the old service. */
export const SIGNED_OUT_FOR_NEW_SERVER = "服务器地址已更换，原服务器的登录已退出，请重新登录。";

export function serverReachedText(address: string, status: number): string {
  return status === 401
    ? `服务器已连通：${address}（接口返回 401，表示服务在线但尚未登录）`
    : `服务器已连通：${address}（HTTP ${status}）`;
}

export function serverUnreachedText(error: unknown, field: string): string {
  return `${describeError(error)}（当前地址：${field.trim() || "未填写"}）`;
}

/** Service address: save, test and reset to this machine. */
export function ServerTab({ onNotice }: ServerTabProps) {
  const client = useQueryClient();
  const [field, setField] = useState(getBaseUrl);
  const [checking, setChecking] = useState(false);
  const [success, setSuccess] = useState("");
  const [error, setError] = useState("");

  /**
   * Stores the address. A token belongs to the service that issued it, so a
   * different address while signed in ends the session and empties every
   * cached answer of the old service.
   */
  function store(address: string): string {
    const previous = getBaseUrl();
    setBaseUrl(address);
    const stored = getBaseUrl();
    setField(stored);
    if (stored !== previous && useSessionStore.getState().isLoggedIn) {
      endSession(client);
      onNotice(SIGNED_OUT_FOR_NEW_SERVER);
    }
    return stored;
  }

  function show(line: { success?: string; error?: string }) {
    setSuccess(line.success ?? "");
    setError(line.error ?? "");
  }

  function save() {
    const stored = store(field);
    show({ success: `已保存服务器地址：${stored}` });
  }

  async function test() {
    if (checking) return;
    const typed = field;
    setChecking(true);
    show({});
    try {
      const answer = await checkServer(typed);
      const stored = store(answer.baseUrl);
      show({ success: serverReachedText(stored, answer.status) });
    } catch (failure) {
      show({ error: serverUnreachedText(failure, typed) });
    } finally {
      setChecking(false);
    }
  }

  function useLocal() {
    const stored = store(DEFAULT_BASE_URL);
    show({ success: `已重置为本机地址：${stored}` });
  }

  return (
    <section className="settings-section">
      <h2 className="settings-heading">服务连接</h2>
      <label className="field">
        <span className="field-label">服务器地址</span>
        <input
          value={field}
          placeholder={DEFAULT_BASE_URL}
          spellCheck={false}
          onChange={(event) => setField(event.target.value)}
          onKeyDown={(event) => event.key === "Enter" && save()}
        />
      </label>
      <div className="settings-actions">
        <button type="button" className="button primary" onClick={save}>
          保存
        </button>
        <button type="button" className="button secondary" disabled={checking} onClick={() => void test()}>
          {checking ? "检测中..." : "测试连接"}
        </button>
        <button type="button" className="button secondary" onClick={useLocal}>
          本机地址
        </button>
      </div>
      {success && <p className="settings-success">{success}</p>}
      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
      <p className="settings-hint">更换为另一台服务器时会退出当前登录，原服务器的数据不再显示。</p>
    </section>
  );
}
