import { stopSavingOffline, useOfflineSongsStore } from "../state";

/** Failures listed by name; the rest are counted. */
const LISTED_FAILURES = 5;

/** Saving songs for offline: the progress, then its outcome with each failed song; and the offline play message. */
export function OfflineSaveNotice() {
  const saving = useOfflineSongsStore((state) => state.saving);
  const message = useOfflineSongsStore((state) => state.message);
  const dismiss = useOfflineSongsStore((state) => state.dismiss);
  if (!saving && !message) return null;
  const failures = saving?.failures ?? [];
  return (
    <div className="notice-line offline-save-notice" role="status">
      <span className="offline-save-lines">
        {message && <span>{message}</span>}
        {saving && <span>{saving.running ? `离线保存中 ${saving.done}/${saving.total}` : saving.summary}</span>}
        {failures.slice(0, LISTED_FAILURES).map((failure, index) => (
          <span key={index} className="offline-save-failure">{`「${failure.title}」离线保存失败：${failure.reason}`}</span>
        ))}
        {failures.length > LISTED_FAILURES && <span>{`还有 ${failures.length - LISTED_FAILURES} 首保存失败。`}</span>}
      </span>
      {saving?.running ? (
        <button type="button" className="text-button" onClick={stopSavingOffline}>
          停止
        </button>
      ) : (
        <button type="button" className="icon-button small" title="关闭提示" onClick={dismiss}>
          ×
        </button>
      )}
    </div>
  );
}
