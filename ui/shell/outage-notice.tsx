import { checkServiceNow, isOutage, useServiceReachability, useSessionStore } from "../client";

export const OUTAGE_TEXT = "服务器暂时无法连接，正在显示上次同步的内容。";

/** The one notice of an outage at the top of the content area, while signed in. */
export function OutageNotice() {
  const outage = useServiceReachability(isOutage);
  const checking = useServiceReachability((state) => state.checking);
  const isLoggedIn = useSessionStore((state) => state.isLoggedIn);
  if (!outage || !isLoggedIn) return null;
  return (
    <div className="notice-line outage-notice" role="status">
      <span>{OUTAGE_TEXT}</span>
      <button type="button" className="text-button" disabled={checking} onClick={() => void checkServiceNow()}>
        重试
      </button>
    </div>
  );
}
