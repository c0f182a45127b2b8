import { invoke } from "../host";

/** Shows the host's save dialog and writes the file; null when the user cancelled. */
export function saveDownloadedFile(fileName: string, bytes: Uint8Array): Promise<string | null> {
  return invoke<string | null>("save_downloaded_file", { fileName, bytes: Array.from(bytes) });
}

/** Writes the file into the folder under a free name; answers the written path. */
export function saveDownloadedFileToDirectory(
  directory: string,
  fileName: string,
  bytes: Uint8Array,
): Promise<string> {
  return invoke<string>("save_downloaded_file_to_directory", { directory, fileName, bytes: Array.from(bytes) });
}
