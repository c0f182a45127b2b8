// Addresses of local files for audio and image elements. The desktop host
// serves any absolute local path under this scheme, with byte ranges.
export const FILE_SCHEME = "sonwick-file";

export function convertFileSrc(path: string): string {
  return `${FILE_SCHEME}://localhost/${encodeURIComponent(path)}`;
}
