import { hostBridge } from "./invoke";

// The path's UTF-8 bytes in unpadded base64url: survives any decoding of
// the address on its way to the host.
export function encodeFilePath(path: string): string {
  let binary = "";
  for (const byte of new TextEncoder().encode(path)) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

// The address under which an audio or image element loads a local file. The
// desktop host serves any absolute local path there, with byte ranges. The
// address holds a token of the running host, so it is valid only while that
// host runs; it ends with the file's name for readability. In browser
// preview there is no such address: "".
export function convertFileSrc(path: string): string {
  const base = hostBridge()?.fileBase;
  if (!base) return "";
  const name = path.slice(path.lastIndexOf("/") + 1);
  return `${base}${encodeFilePath(path)}/${encodeURIComponent(name)}`;
}

// Where the first bytes of many local files are read in one request (a
// POST of [{path, maxBytes}], answered in binary); "" in browser preview.
export function fileHeadsAddress(): string {
  const base = hostBridge()?.fileBase;
  return base ? `${base}commands/read_file_heads` : "";
}
