// Typed wrappers for the host's file, folder, dialog, workspace and
// credential commands. Records keep the host's field names; byte arrays are
// Uint8Array here. Whole files, heads and saves go through the binary byte
// path (byte-path.ts); the small lyric files of scans travel as lists of
// integers inside their records.
import { HEAD_READ_CEILING, readFileBytes, sendBytes } from "./byte-path";
import { toBytes } from "./bytes";
import { invoke } from "./invoke";
import { invokeLarge } from "./large-answer";

// One local audio file.
export interface AudioFileEntry {
  path: string;
  fileName: string;
  fileSize: number;
  // Milliseconds since the Unix epoch; 0 when unknown.
  modifiedAt: number;
  // The extension as written, without the dot ("MP3" stays "MP3").
  fileFormat: string;
  lyricPath: string | null;
  // Null when no lyric was found, it is larger than 2 MiB or unreadable.
  lyricBytes: Uint8Array | null;
  // Set only by the import workspace scan.
  title: string | null;
  singer: string | null;
  album: string | null;
}

export interface AudioDirectoryScan {
  directory: string;
  entries: AudioFileEntry[];
}

export interface LocalFileBytes {
  fileName: string;
  bytes: Uint8Array;
}

export interface ImportArtistMetadata {
  name: string;
  alias: string;
  language: string;
  genre: string;
  region: string;
  avatarPath: string | null;
  intro: string;
}

export interface ImportAlbumMetadata {
  title: string;
  singer: string;
  publishYear: number | null;
  company: string;
  genre: string;
  language: string;
  coverPath: string | null;
  description: string;
}

export type WorkspaceFolder = "artists" | "albums" | "songs" | "lyrics";

export interface ImportWorkspaceScan {
  directory: string;
  initialized: boolean;
  hasExcel: boolean;
  hasReadme: boolean;
  missingDirs: WorkspaceFolder[];
  audioCount: number;
  lyricCount: number;
  artistImageCount: number;
  albumImageCount: number;
  otherImageCount: number;
  totalFiles: number;
  totalBytes: number;
  templateSongCount: number;
  templateErrors: string[];
  artists: ImportArtistMetadata[];
  albums: ImportAlbumMetadata[];
  entries: AudioFileEntry[];
}

// The records as they arrive over the bridge.
type Wire<T> = {
  [K in keyof T]: T[K] extends Uint8Array ? number[] : T[K] extends Uint8Array | null ? number[] | null : T[K];
};
type WireAudioFileEntry = Wire<AudioFileEntry>;
interface WireAudioDirectoryScan {
  directory: string;
  entries: WireAudioFileEntry[];
}
type WireImportWorkspaceScan = Omit<ImportWorkspaceScan, "entries"> & { entries: WireAudioFileEntry[] };

export function audioFileEntryFromWire(entry: WireAudioFileEntry): AudioFileEntry {
  return { ...entry, lyricBytes: entry.lyricBytes === null ? null : toBytes(entry.lyricBytes) };
}

function directoryScanFromWire(scan: WireAudioDirectoryScan): AudioDirectoryScan {
  return { directory: scan.directory, entries: scan.entries.map(audioFileEntryFromWire) };
}

function workspaceScanFromWire(scan: WireImportWorkspaceScan): ImportWorkspaceScan {
  return { ...scan, entries: scan.entries.map(audioFileEntryFromWire) };
}

export function ping(): Promise<string> {
  return invoke<string>("ping");
}

export function quitApp(): Promise<null> {
  return invoke<null>("quit_app");
}

export function openPath(path: string): Promise<null> {
  return invoke<null>("open_path", { path });
}

export function openParentDirectory(path: string): Promise<null> {
  return invoke<null>("open_parent_directory", { path });
}

// Dialogs: null or an empty list when the user cancels.
export function selectDirectory(): Promise<string | null> {
  return invoke<string | null>("select_directory");
}

export function selectImportWorkspace(): Promise<string | null> {
  return invoke<string | null>("select_import_workspace");
}

export function selectLyricFile(): Promise<string | null> {
  return invoke<string | null>("select_lyric_file");
}

export function selectAudioFiles(): Promise<string[]> {
  return invoke<string[]>("select_audio_files");
}

export async function selectAudioEntries(): Promise<AudioFileEntry[]> {
  const entries = await invoke<WireAudioFileEntry[]>("select_audio_entries");
  return entries.map(audioFileEntryFromWire);
}

export async function selectAudioDirectoryEntries(): Promise<AudioDirectoryScan | null> {
  const scan = await invoke<WireAudioDirectoryScan | null>("select_audio_directory_entries");
  return scan === null ? null : directoryScanFromWire(scan);
}

/** The audio files among paths and under the folders among them, in their order. */
export async function scanAudioPaths(paths: readonly string[]): Promise<AudioFileEntry[]> {
  const entries = await invoke<WireAudioFileEntry[]>("scan_audio_paths", { paths });
  return entries.map(audioFileEntryFromWire);
}

// A folder of ten thousand files answers megabytes of JSON: it comes through the file server.
export async function scanAudioDirectory(directory: string): Promise<AudioDirectoryScan> {
  return directoryScanFromWire(await invokeLarge<WireAudioDirectoryScan>("scan_audio_directory", { directory }));
}

export function readLocalFileBytes(path: string): Promise<LocalFileBytes> {
  return readFileBytes("read_local_file_bytes", path);
}

// At most maxBytes (capped at 32 MiB) from the start of the file.
export async function readLocalFileHeadBytes(path: string, maxBytes: number): Promise<LocalFileBytes> {
  if (!Number.isSafeInteger(maxBytes) || maxBytes < 0) {
    throw `invalid args \`maxBytes\` for command \`read_local_file_head_bytes\`: invalid value: ${String(maxBytes)}, expected u64`;
  }
  return readFileBytes("read_local_file_head_bytes", path, Math.min(maxBytes, HEAD_READ_CEILING));
}

// Asks where to save; null when the user cancels.
export function saveDownloadedFile(fileName: string, bytes: Uint8Array): Promise<string | null> {
  return sendBytes<string | null>("save_downloaded_file", { fileName }, bytes);
}

// Saves into the folder under a free name and answers the written path.
export function saveDownloadedFileToDirectory(directory: string, fileName: string, bytes: Uint8Array): Promise<string> {
  return sendBytes<string>("save_downloaded_file_to_directory", { directory, fileName }, bytes);
}

export async function scanImportWorkspace(directory: string): Promise<ImportWorkspaceScan> {
  return workspaceScanFromWire(await invoke<WireImportWorkspaceScan>("scan_import_workspace", { directory }));
}

export async function initializeImportWorkspace(directory: string): Promise<ImportWorkspaceScan> {
  return workspaceScanFromWire(await invoke<WireImportWorkspaceScan>("initialize_import_workspace", { directory }));
}

// Remembered sign-in passwords in the system's credential store.
export function credentialGet(account: string): Promise<string | null> {
  return invoke<string | null>("credential_get", { account });
}

export function credentialSet(account: string, secret: string): Promise<null> {
  return invoke<null>("credential_set", { account, secret });
}

export function credentialDelete(account: string): Promise<null> {
  return invoke<null>("credential_delete", { account });
}
