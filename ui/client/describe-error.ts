/** Turns any failure into the Chinese text shown to the user. */

const NETWORK_MARKERS = [
  "failed to fetch",
  "load failed",
  "networkerror",
  "network error",
  "connection refused",
  "connection reset",
  "econnrefused",
  "timeout",
];

const STATUS_TEXTS: ReadonlyArray<readonly [number, string]> = [
  [401, "登录已过期，请重新登录"],
  [403, "没有访问权限，请确认当前空间权限后重试"],
  [404, "内容不存在或当前空间不可访问，请刷新列表后重试"],
  [409, "资源状态冲突，请刷新后重试"],
  [413, "当前空间容量不足"],
  [500, "服务器内部错误，请查看服务端日志"],
];

function messageOf(failure: unknown): string {
  if (failure === undefined || failure === null) return "";
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string") return failure;
  if (typeof failure === "object" && typeof (failure as { message?: unknown }).message === "string") {
    return (failure as { message: string }).message;
  }
  return String(failure);
}

export function describeError(failure: unknown): string {
  const message = messageOf(failure);
  if (!message) return "未知错误";
  const lower = message.toLowerCase();
  if (NETWORK_MARKERS.some((marker) => lower.includes(marker))) {
    return "无法连接服务器，请检查服务端是否启动、服务器地址是否正确";
  }
  if (message.includes("NoSuchBucket") || message.includes("specified bucket does not exist")) {
    return "对象存储尚未正确配置，歌手已保存，但头像无法上传";
  }
  if (message.includes("头像上传失败")) return message;

  let status: number | null = null;
  const form = /http\s+(\d+):\s*([\s\S]*)$/i.exec(message);
  if (form) {
    status = Number(form[1]);
    const detail = form[2].trim();
    const lowerDetail = detail.toLowerCase();
    if (detail && lowerDetail !== "not found" && lowerDetail !== "internal server error") return detail;
  }
  for (const [code, text] of STATUS_TEXTS) {
    if (status === code || message.includes(String(code))) return text;
  }
  const characters = Array.from(message);
  if (characters.length > 80) return `${characters.slice(0, 80).join("")}...`;
  return message;
}
