// The upload page's wiring: the library snapshot, the queue of the current
// space, the entry sources and the openers of the completed list.
import { useEffect, useMemo, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { AlbumApi, SingerApi, SongApi, describeError, queryKeys, sameName, type Album, type Singer, type Song } from "../client";
import { claimFileDrops, initializeImportWorkspace, isDesktop, openPath, readLocalFileBytes, scanImportWorkspace, selectAudioDirectoryEntries, selectAudioEntries, selectImportWorkspace, selectLyricFile, type ImportWorkspaceScan } from "../host";
import { asCloudSongs, playerStore, useAlbumIntentStore, useCurrentSpaceId, useDetailStore } from "../state";
import type { LibrarySnapshot } from "./plan";
import { setUploadDeps } from "./upload-deps";
import { useUploadStore, type CompletedUpload, type UploadEntry } from "./upload-store";

const STALE_AREAS = ["cloud", "upload", "search-results", "global-search", "stats", "space", "user-me"];
export const BROWSER_ACCEPT = ".mp3,.flac,.wav,.m4a,.aac,.ogg";

export function entryFromFile(file: File): UploadEntry {
  const dot = file.name.lastIndexOf(".");
  return {
    path: file.name,
    fileName: file.name,
    fileSize: file.size,
    modifiedAt: file.lastModified || 0,
    fileFormat: dot >= 0 ? file.name.slice(dot + 1) : "",
    browserFile: file,
  };
}

/** The three snapshot lists of the current space. */
export function useLibrarySnapshot(spaceId: number) {
  const enabled = spaceId > 0;
  const singers = useQuery({
    queryKey: queryKeys.upload("singer-options", spaceId),
    queryFn: () => SingerApi.list({ pageNum: 1, pageSize: 100 }),
    enabled,
    staleTime: 60_000,
  });
  const albums = useQuery({
    queryKey: queryKeys.upload("album-options", spaceId),
    queryFn: () => AlbumApi.list({ pageNum: 1, pageSize: 100 }),
    enabled,
    staleTime: 60_000,
  });
  const songs = useQuery({
    queryKey: queryKeys.upload("existing-songs", spaceId),
    queryFn: async () => (await SongApi.list({ pageNum: 1, pageSize: 5000 }))?.list ?? [],
    enabled,
    staleTime: 30_000,
  });
  const snapshot = useMemo<LibrarySnapshot>(
    () => ({
      singers: (singers.data as Singer[] | undefined) ?? [],
      albums: (albums.data as Album[] | undefined) ?? [],
      songs: (songs.data as Song[] | undefined) ?? [],
    }),
    [singers.data, albums.data, songs.data],
  );
  const loading = singers.isFetching || albums.isFetching || songs.isFetching;
  async function reload(): Promise<LibrarySnapshot> {
    const [s, a, g] = await Promise.all([singers.refetch(), albums.refetch(), songs.refetch()]);
    for (const result of [s, a, g]) if (result.error) throw result.error;
    return { singers: s.data ?? [], albums: a.data ?? [], songs: g.data ?? [] };
  }
  return { snapshot, loading, reload };
}

/** The page's lines: clearing both, and a failure shown in the error line. */
function clearLines() {
  useUploadStore.setState({ error: "", message: "" });
}

function showFailure(error: unknown) {
  useUploadStore.getState().setError(describeError(error));
}

/** True in browser preview, after showing `refusal` (what needs the desktop client) in the error line. */
function outsideDesktop(refusal: string): boolean {
  if (isDesktop()) return false;
  useUploadStore.getState().setError(refusal);
  return true;
}

/** Runs `work` with the lines cleared; a failure goes to the error line. */
async function reporting(work: () => Promise<void>) {
  clearLines();
  try {
    await work();
  } catch (error) {
    showFailure(error);
  }
}

/** One piece of work at a time behind a busy flag, with the lines cleared first and a failure in the error line. */
function useOneAtATime() {
  const [busy, setBusy] = useState(false);
  async function run(work: () => Promise<void>) {
    if (busy) return;
    setBusy(true);
    try {
      await reporting(work);
    } finally {
      setBusy(false);
    }
  }
  return [busy, run] as const;
}

export function useUploadPage(onOpen: (page: "library-singer-detail" | "library-album-detail") => void) {
  const client = useQueryClient();
  const spaceId = useCurrentSpaceId();
  const store = useUploadStore;
  const intent = useAlbumIntentStore((state) => state.intent);
  const library = useLibrarySnapshot(spaceId);
  const [picking, withPicker] = useOneAtATime();
  const [workspaceBusy, withWorkspace] = useOneAtATime();

  useEffect(() => {
    setUploadDeps({
      invalidate: async () => {
        await Promise.all(STALE_AREAS.map((area) => client.invalidateQueries({ queryKey: [area] }).catch(() => undefined)));
      },
    });
  }, [client]);

  useEffect(() => {
    if (store.getState().spaceId !== spaceId || store.getState().restoredSpace !== spaceId) void store.getState().openSpace(spaceId);
  }, [spaceId, store]);

  useEffect(() => {
    store.getState().setSnapshot(library.snapshot);
  }, [library.snapshot, store]);

  const intentNames = intent?.type === "album" ? { albumTitle: intent.albumTitle, singerName: intent.singerName } : null;

  // Audio dropped on the window while this page is shown joins the queue as
  // picked files do.
  const dropIntent = useRef(intentNames);
  dropIntent.current = intentNames;
  useEffect(
    () =>
      claimFileDrops((entries) => {
        store.setState({ error: "", message: "" });
        void store.getState().addEntries(entries, "songs", dropIntent.current);
      }),
    [store],
  );

  const pickFiles = (openInput: () => void) =>
    withPicker(async () => {
      if (!isDesktop()) {
        openInput();
        return;
      }
      const entries = await selectAudioEntries();
      if (entries.length > 0) void store.getState().addEntries(entries, "songs", intentNames);
    });

  const addBrowserFiles = (files: readonly File[]) => {
    clearLines();
    if (files.length > 0) void store.getState().addEntries(files.map(entryFromFile), "songs", intentNames);
  };

  const pickFolder = () =>
    withPicker(async () => {
      if (outsideDesktop("文件夹扫描需要在桌面客户端中使用。")) return;
      const scan = await selectAudioDirectoryEntries();
      if (!scan) return;
      if (scan.entries.length === 0) {
        store.getState().setMessage("这个文件夹里没有扫描到支持的音频文件。");
        return;
      }
      void store.getState().addEntries(scan.entries, "songs", intentNames);
    });

  /** Work on the chosen workspace folder, when there is one. */
  const inWorkspace = (work: (directory: string) => Promise<unknown>) =>
    withWorkspace(async () => {
      const directory = store.getState().workspace?.directory;
      if (directory) await work(directory);
    });

  /** Reads the workspace again (a scan or its initialisation) and keeps what it found. */
  async function rescan(read: Promise<ImportWorkspaceScan>) {
    const scan = await read;
    store.getState().setWorkspace(scan);
    return scan;
  }

  const chooseWorkspace = () =>
    withWorkspace(async () => {
      if (outsideDesktop("资料包工作区需要在桌面客户端中使用。")) return;
      const directory = await selectImportWorkspace();
      if (!directory) return;
      const scan = await rescan(scanImportWorkspace(directory));
      store.getState().setMessage(scan.initialized ? "已识别资料包工作区。" : "已选择文件夹，可以初始化或补齐资料包结构。");
    });

  const initializeWorkspace = () =>
    inWorkspace(async (directory) => {
      await rescan(initializeImportWorkspace(directory));
      store.getState().setMessage("资料包结构已初始化或补齐，不会覆盖已存在的 Excel 和文件。");
    });

  const scanWorkspace = () =>
    inWorkspace(async (directory) => {
      const scan = await rescan(scanImportWorkspace(directory));
      if (scan.entries.length > 0) void store.getState().addEntries(scan.entries, "package", intentNames);
      // Template problems never hold back the entries of the scan; tags and
      // durations of the new items arrive in the background.
      if (scan.templateErrors.length > 0) {
        store.getState().setError(`资料模板有 ${scan.templateErrors.length} 个问题：${scan.templateErrors.slice(0, 3).join("；")}`);
      }
      if (scan.entries.length === 0) store.getState().setMessage("资料包里还没有扫描到支持的音频文件。");
    });

  const openWorkspaceFolder = () => inWorkspace((directory) => openPath(directory));

  const attachLyric = (id: string) =>
    reporting(async () => {
      if (!isDesktop()) {
        store.getState().setMessage("歌词挂载需要在桌面客户端中操作。");
        return;
      }
      const path = await selectLyricFile();
      if (!path) return;
      const file = await readLocalFileBytes(path);
      store.getState().attachLyric(id, path, file.bytes);
    });

  const refreshLibrary = () =>
    reporting(async () => {
      if (spaceId <= 0) {
        store.getState().setError("请先选择一个可用空间。");
        return;
      }
      const snapshot = await library.reload();
      store.getState().replanAll(snapshot);
    });

  // Finds what a finished upload made in the library and opens it; says so when it is not there.
  const findAndOpen = <T>(lookup: () => Promise<T | undefined>, missing: string, open: (found: T) => void) =>
    reporting(async () => {
      const found = await lookup();
      if (found === undefined) store.getState().setError(`${missing}，请刷新音乐库后重试。`);
      else open(found);
    });

  function openCompletedSinger(entry: CompletedUpload) {
    const name = entry.singer.trim();
    return findAndOpen(
      async () => (await SingerApi.list({ keyword: name })).find((singer) => sameName(singer.name, name)),
      `没有找到歌手“${name}”`,
      (found) => {
        useDetailStore.getState().openSinger(found);
        onOpen("library-singer-detail");
      },
    );
  }

  function openCompletedAlbum(entry: CompletedUpload) {
    const title = entry.album.trim();
    return findAndOpen(
      async () =>
        (await AlbumApi.list({ keyword: title })).find(
          (album) => sameName(album.title, title) && (!entry.singer || sameName(album.singerName, entry.singer)),
        ),
      `没有找到专辑“${title}”`,
      (found) => {
        useDetailStore.getState().openAlbum(found);
        onOpen("library-album-detail");
      },
    );
  }

  function playCompleted(entry: CompletedUpload) {
    const title = (entry.title || entry.fileName).trim();
    return findAndOpen(
      async () =>
        ((await SongApi.list({ keyword: title, pageNum: 1, pageSize: 100 }))?.list ?? []).find(
          (song) =>
            sameName(song.title, title) &&
            (!entry.singer || sameName(song.singerName, entry.singer)) &&
            (!entry.album || sameName(song.albumTitle || song.albumName, entry.album)),
        ),
      `没有找到歌曲“${title}”`,
      (found) => {
        playerStore.getState().setQueueAndPlay(asCloudSongs([found]), 0);
        store.getState().setMessage(`正在播放《${found.title}》。`);
      },
    );
  }

  return {
    spaceId,
    intent: intent?.type === "album" ? intent : null,
    clearIntent: () => useAlbumIntentStore.getState().clearIntent(),
    library,
    picking,
    workspaceBusy,
    pickFiles,
    addBrowserFiles,
    pickFolder,
    chooseWorkspace,
    initializeWorkspace,
    scanWorkspace,
    openWorkspaceFolder,
    attachLyric,
    refreshLibrary,
    openCompletedSinger,
    openCompletedAlbum,
    playCompleted,
  };
}
