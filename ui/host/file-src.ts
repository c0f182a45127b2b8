import { hostBridge } from "./invoke";

// The address under which an audio or image element loads a local file.
// The desktop host serves any absolute local path there, with byte ranges;
// the address holds a token of the running host, so it is only valid while
// that host runs. In browser preview there is no such address: "".
export function convertFileSrc(path: string): string {
  const base = hostBridge()?.fileBase;
  if (!base) return "";
  return `${base}${encodeURIComponent(path)}`;
}
