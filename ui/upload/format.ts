// How the upload page writes sizes and durations.

export function formatSize(bytes: number): string {
  const value = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (value < 1024) return `${value} B`;
  if (value < 1024 * 1024) return `${(value / 1024).toFixed(1)} KB`;
  if (value < 1024 ** 3) return `${(value / 1024 / 1024).toFixed(1)} MB`;
  return `${(value / 1024 ** 3).toFixed(2)} GB`;
}

/** Names for the suggestion lists: trimmed, no empties, no repeats ignoring case (first spelling kept). */
export function suggestionNames(names: readonly (string | undefined)[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const name of names) {
    const trimmed = (name ?? "").trim();
    const key = trimmed.toLowerCase();
    if (trimmed === "" || seen.has(key)) continue;
    seen.add(key);
    out.push(trimmed);
  }
  return out;
}

export function matchingNames(names: readonly string[], typed: string): string[] {
  const needle = typed.toLowerCase();
  return names.filter((name) => name.toLowerCase().includes(needle)).slice(0, 8);
}

/** Run messages that tell the run stopped early; they begin with these words. */
const STOPPED_RUN = /^(上传已暂停|上传已取消|正在暂停|正在取消)/;

/**
 * Whether the page's message line is a warning: the last run counted
 * failures, or the run was paused or cancelled. A run that ends "失败 0 首"
 * and texts that only name failed items are not warnings.
 */
export function isWarningMessage(message: string, lastRunFailed: boolean): boolean {
  return lastRunFailed || STOPPED_RUN.test(message);
}
