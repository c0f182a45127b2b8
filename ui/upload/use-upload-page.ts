// The upload page's wiring: the library snapshot, the queue of the current
// space, the entry sources and the openers of the completed list.
import { useEffect, useMemo, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import {
  AlbumApi,
  SingerApi,
  SongApi,
  describeError,
  queryKeys,
  sameName,
  type Album,
  type Singer,
  type Song,
} from "../client";
import {
  claimFileDrops,
  initializeImportWorkspace,
  isDesktop,
  openPath,
  readLocalFileBytes,
  scanImportWorkspace,
  selectAudioDirectoryEntries,
  selectAudioEntries,
  selectImportWorkspace,
  selectLyricFile,
} from "../host";
import { useAlbumIntentStore } from "../library";
import { asCloudSongs, playerStore } from "../playback";
import { useDetailStore } from "../shell/navigation-stores";
import { useCurrentSpaceId } from "../spaces";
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

export function useUploadPage(onOpen: (page: "library-singer-detail" | "library-album-detail") => void) {
  const client = useQueryClient();
  const spaceId = useCurrentSpaceId();
  const store = useUploadStore;
  const intent = useAlbumIntentStore((state) => state.intent);
  const library = useLibrarySnapshot(spaceId);
  const [picking, setPicking] = useState(false);
  const [workspaceBusy, setWorkspaceBusy] = useState(false);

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

  function clearLines() {
    store.setState({ error: "", message: "" });
  }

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

  async function withPicker(work: () => Promise<void>) {
    if (picking) return;
    setPicking(true);
    clearLines();
    try {
      await work();
    } catch (error) {
      store.getState().setError(describeError(error));
    } finally {
      setPicking(false);
    }
  }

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
      if (!isDesktop()) {
        store.getState().setError("文件夹扫描需要在桌面客户端中使用。");
        return;
      }
      const scan = await selectAudioDirectoryEntries();
      if (!scan) return;
      if (scan.entries.length === 0) {
        store.getState().setMessage("这个文件夹里没有扫描到支持的音频文件。");
        return;
      }
      void store.getState().addEntries(scan.entries, "songs", intentNames);
    });

  async function withWorkspace(work: () => Promise<void>) {
    if (workspaceBusy) return;
    setWorkspaceBusy(true);
    clearLines();
    try {
      await work();
    } catch (error) {
      store.getState().setError(describeError(error));
    } finally {
      setWorkspaceBusy(false);
    }
  }

  const chooseWorkspace = () =>
    withWorkspace(async () => {
      if (!isDesktop()) {
        store.getState().setError("资料包工作区需要在桌面客户端中使用。");
        return;
      }
      const directory = await selectImportWorkspace();
      if (!directory) return;
      const scan = await scanImportWorkspace(directory);
      store.getState().setWorkspace(scan);
      store.getState().setMessage(scan.initialized ? "已识别资料包工作区。" : "已选择文件夹，可以初始化或补齐资料包结构。");
    });

  const initializeWorkspace = () =>
    withWorkspace(async () => {
      const directory = store.getState().workspace?.directory;
      if (!directory) return;
      const scan = await initializeImportWorkspace(directory);
      store.getState().setWorkspace(scan);
      store.getState().setMessage("资料包结构已初始化或补齐，不会覆盖已存在的 Excel 和文件。");
    });

  const scanWorkspace = () =>
    withWorkspace(async () => {
      const directory = store.getState().workspace?.directory;
      if (!directory) return;
      const scan = await scanImportWorkspace(directory);
      store.getState().setWorkspace(scan);
      if (scan.entries.length > 0) void store.getState().addEntries(scan.entries, "package", intentNames);
      // Template problems never hold back the entries of the scan; tags and
      // durations of the new items arrive in the background.
      if (scan.templateErrors.length > 0) {
        store.getState().setError(`资料模板有 ${scan.templateErrors.length} 个问题：${scan.templateErrors.slice(0, 3).join("；")}`);
      }
      if (scan.entries.length === 0) store.getState().setMessage("资料包里还没有扫描到支持的音频文件。");
    });

  const openWorkspaceFolder = () =>
    withWorkspace(async () => {
      const directory = store.getState().workspace?.directory;
      if (directory) await openPath(directory);
    });

  async function attachLyric(id: string) {
    clearLines();
    if (!isDesktop()) {
      store.getState().setMessage("歌词挂载需要在桌面客户端中操作。");
      return;
    }
    try {
      const path = await selectLyricFile();
      if (!path) return;
      const file = await readLocalFileBytes(path);
      store.getState().attachLyric(id, path, file.bytes);
    } catch (error) {
      store.getState().setError(describeError(error));
    }
  }

  async function refreshLibrary() {
    clearLines();
    if (spaceId <= 0) {
      store.getState().setError("请先选择一个可用空间。");
      return;
    }
    try {
      const snapshot = await library.reload();
      store.getState().replanAll(snapshot);
    } catch (error) {
      store.getState().setError(describeError(error));
    }
  }

  // Finds what a finished upload made in the library and opens it; says so when it is not there.
  async function findAndOpen<T>(lookup: () => Promise<T | undefined>, missing: string, open: (found: T) => void) {
    clearLines();
    try {
      const found = await lookup();
      if (found === undefined) store.getState().setError(`${missing}，请刷新音乐库后重试。`);
      else open(found);
    } catch (error) {
      store.getState().setError(describeError(error));
    }
  }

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
