// The upload queue of the current space: its items, the operations the page
// binds to controls, the upload run and the saved copy of the queue.
import { create } from "zustand";
import { describeError, runPool } from "../client";
import type { ImportWorkspaceScan } from "../host";
import { useSpaceStore } from "../state";
import { createEnsurer } from "./ensure";
import { EMPTY_SNAPSHOT, planUploadItem, type LibrarySnapshot } from "./plan";
import { lookUpInSpace, mergeSnapshots, noneAsked, songsOfTitles } from "./space-lookup";
import {
  REASON_RUN_DUPLICATE,
  REASON_USER_SKIP,
  duplicateAtRun,
  editItem,
  isCandidate,
  isExistingReason,
  keepDuplicate,
  replanFresh,
  replanItem,
  skipItem,
  withSpaceAnswers,
} from "./queue-ops";
import { readSavedQueue, serializeQueue, writeSavedQueue } from "./queue-storage";
import { fieldsFromEntry, readMetadataMode, saveMetadataMode, type IntentNames, type UploadMetadataMode } from "./recognize";
import { applyTags, uploadOne } from "./upload-one";
import { uploadDeps } from "./upload-deps";
import { EMPTY_PROGRESS, type UploadItem, type UploadProgress, type UploadSource } from "./upload-types";

export type UploadFilter = "all" | "pending" | "failed" | "create" | "reuse" | "conflict" | "skipped";

export interface CompletedUpload {
  id: string;
  title: string;
  singer: string;
  album: string;
  fileName: string;
}

/** An audio entry from the host, a workspace scan or a picked file. */
export interface UploadEntry {
  path: string;
  fileName?: string;
  fileSize?: number;
  modifiedAt?: number;
  fileFormat?: string;
  lyricPath?: string | null;
  lyricBytes?: Uint8Array | null;
  title?: string | null;
  singer?: string | null;
  album?: string | null;
  browserFile?: File;
}

export interface UploadState {
  spaceId: number;
  /** The space whose saved queue has been read; saving waits for it. */
  restoredSpace: number;
  items: UploadItem[];
  selection: ReadonlySet<string>;
  completed: CompletedUpload[];
  running: boolean;
  checking: boolean;
  paused: boolean;
  pauseRequested: boolean;
  cancelRequested: boolean;
  progress: UploadProgress;
  lastRunFailed: boolean;
  message: string;
  error: string;
  filter: UploadFilter;
  mode: UploadMetadataMode;
  snapshot: LibrarySnapshot;
  workspace: ImportWorkspaceScan | null;
  workspaceDirectory: string;

  openSpace(spaceId: number): Promise<void>;
  setSnapshot(snapshot: LibrarySnapshot): void;
  setMode(mode: UploadMetadataMode): void;
  setFilter(filter: UploadFilter): void;
  setMessage(message: string): void;
  setError(error: string): void;
  setWorkspace(scan: ImportWorkspaceScan | null): void;
  addEntries(entries: readonly UploadEntry[], source: UploadSource, intent?: IntentNames | null): Promise<void>;
  editField(id: string, field: "title" | "singer" | "album", value: string): void;
  attachLyric(id: string, lyricPath: string, bytes: Uint8Array): void;
  toggleSelected(id: string): void;
  setSelected(ids: readonly string[], selected: boolean): void;
  batchSet(singer: string, album: string): boolean;
  skipSelected(): void;
  removeSelected(): void;
  removeItem(id: string): void;
  clearQueue(): void;
  ignoreExisting(): void;
  skipConflicts(): void;
  onlyNew(): void;
  keepDuplicate(id: string): void;
  retryItem(id: string): void;
  retryAllFailed(): void;
  clearFailed(): void;
  clearCompleted(): void;
  replanAll(snapshot: LibrarySnapshot): void;
  startRun(): Promise<void>;
  pause(): void;
  cancel(): void;
}

// Bumped whenever the shown space changes: answers and workers of an
// earlier space compare it and drop their work.
let generation = 0;
const ensurer = createEnsurer(() => useUploadStore.getState().workspace);

// What the service answered about the queued names in this space (songs,
// singers and albums the snapshot does not hold), and the names asked.
let found: LibrarySnapshot = EMPTY_SNAPSHOT;
let asked = noneAsked();

/** What items are planned against: the snapshot and the service's answers. */
function planning(): LibrarySnapshot {
  return mergeSnapshots(useUploadStore.getState().snapshot, found);
}

function dropSelection(selection: ReadonlySet<string>, items: readonly UploadItem[]): Set<string> {
  const ids = new Set(items.map((item) => item.id));
  return new Set([...selection].filter((id) => ids.has(id)));
}

function mapItems(items: UploadItem[], ids: ReadonlySet<string> | null, change: (item: UploadItem) => UploadItem) {
  return items.map((item) => (ids === null || ids.has(item.id) ? change(item) : item));
}

export const useUploadStore = create<UploadState>((set, get) => {
  /** Changes one item by id; an item removed meanwhile is not found. */
  function patchItem(id: string, change: (item: UploadItem) => UploadItem, token = generation): void {
    if (token !== generation) return;
    set((state) => ({ items: state.items.map((item) => (item.id === id ? change(item) : item)) }));
  }

  async function enrichNew(ids: string[], mode: UploadMetadataMode, token: number): Promise<void> {
    const deps = uploadDeps();
    await runPool(ids, 4, async (id) => {
      const item = get().items.find((candidate) => candidate.id === id);
      if (!item || token !== generation) return;
      const source = item;
      let duration: number | undefined;
      try {
        // Null for a format the tag reader does not handle.
        const tags = await deps.readTags(source);
        if (tags?.duration && Number.isFinite(tags.duration) && tags.duration > 0) duration = Math.round(tags.duration);
        if (tags && mode === "smart") patchItem(id, (current) => applyTags(current, tags, planning()), token);
      } catch {
        // a failed tag read leaves the item as it was
      }
      if (duration === undefined) {
        try {
          duration = await deps.probeDuration(source);
        } catch {
          duration = undefined;
        }
      }
      if (duration !== undefined && duration > 0) patchItem(id, (current) => ({ ...current, duration }), token);
    });
  }

  /** Asks the service about the items' names and plans them again with its answers. */
  async function checkInSpace(ids: ReadonlySet<string>, token: number): Promise<void> {
    const items = get().items.filter((item) => ids.has(item.id));
    if (items.length === 0) return;
    const answers = await lookUpInSpace(items, planning(), asked);
    if (token !== generation) return;
    found = mergeSnapshots(found, answers);
    const snapshot = planning();
    set((state) => ({ items: mapItems(state.items, ids, (item) => withSpaceAnswers(item, snapshot)) }));
  }

  return {
    spaceId: 0,
    restoredSpace: 0,
    items: [],
    selection: new Set(),
    completed: [],
    running: false,
    checking: false,
    paused: false,
    pauseRequested: false,
    cancelRequested: false,
    progress: EMPTY_PROGRESS,
    lastRunFailed: false,
    message: "",
    error: "",
    filter: "all",
    mode: readMetadataMode(),
    snapshot: EMPTY_SNAPSHOT,
    workspace: null,
    workspaceDirectory: "",

    async openSpace(spaceId) {
      generation += 1;
      const token = generation;
      ensurer.clear();
      found = EMPTY_SNAPSHOT;
      asked = noneAsked();
      set({
        spaceId,
        restoredSpace: 0,
        items: [],
        selection: new Set(),
        completed: [],
        running: false,
        checking: false,
        paused: false,
        pauseRequested: false,
        cancelRequested: false,
        progress: EMPTY_PROGRESS,
        lastRunFailed: false,
        message: "",
        error: "",
        snapshot: EMPTY_SNAPSHOT,
        workspace: null,
        workspaceDirectory: "",
      });
      if (spaceId <= 0) return;
      const saved = readSavedQueue(spaceId);
      set({ items: saved?.items ?? [], workspaceDirectory: saved?.workspaceDirectory ?? "", restoredSpace: spaceId });
      // A restored queue was planned in another session: the space is asked about its names again.
      if (saved?.items.length) void checkInSpace(new Set(saved.items.map((item) => item.id)), token);
      const directory = saved?.workspaceDirectory;
      if (directory && uploadDeps().isDesktop()) {
        try {
          const scan = await uploadDeps().scanWorkspace(directory);
          if (token === generation) set({ workspace: scan });
        } catch {
          // a workspace that cannot be scanned again is simply not shown
        }
      }
    },

    setSnapshot: (snapshot) => set({ snapshot }),
    setMode(mode) {
      saveMetadataMode(mode);
      set({ mode });
    },
    setFilter: (filter) => set({ filter }),
    setMessage: (message) => set({ message }),
    setError: (error) => set({ error }),
    setWorkspace: (scan) => set({ workspace: scan, workspaceDirectory: scan?.directory ?? "" }),

    async addEntries(entries, source, intent = null) {
      const { items, mode } = get();
      const snapshot = planning();
      const queued = new Set(items.map((item) => item.filePath));
      const now = Date.now();
      const added: UploadItem[] = [];
      let duplicates = 0;
      for (const entry of entries) {
        if (queued.has(entry.path)) {
          duplicates += 1;
          continue;
        }
        queued.add(entry.path);
        const fields = fieldsFromEntry(
          { ...entry, fileName: entry.fileName ?? "", lyricPath: entry.lyricPath ?? null },
          mode,
          intent,
        );
        const plan = planUploadItem(fields.title, fields.singer, fields.album, fields.status, snapshot);
        added.push({
          id: `${entry.path}-${now}-${items.length + added.length}`,
          filePath: entry.path,
          fileName: fields.fileName,
          fileSize: fields.fileSize,
          modifiedAt: fields.modifiedAt,
          fileFormat: fields.fileFormat,
          title: fields.title,
          singer: fields.singer,
          album: fields.album,
          lyricPath: fields.lyricPath,
          lyricBytes: entry.lyricBytes ?? undefined,
          source,
          status: plan.status,
          action: plan.action,
          actionReason: plan.reason,
          allowDuplicate: false,
          browserFile: entry.browserFile,
        });
      }
      if (entries.length > 0 && added.length === 0) {
        set({ message: "这些文件已经在整理队列中。" });
        return;
      }
      if (added.length === 0) return;
      const skipped = duplicates > 0 ? `，跳过 ${duplicates} 个重复路径` : "";
      const albumNote = intent?.albumTitle ? `，已填入专辑《${intent.albumTitle}》` : "";
      const message =
        source === "package"
          ? `资料包扫描完成，已加入 ${added.length} 个音频到整理队列${skipped}。`
          : `已加入 ${added.length} 个音频文件${skipped}${albumNote}。`;
      set((state) => ({ items: [...state.items, ...added], message }));
      const ids = added.map((item) => item.id);
      const token = generation;
      // The names as recognised are looked up while the tags are read; the
      // names the tags brought after that.
      await Promise.all([enrichNew(ids, mode, token), checkInSpace(new Set(ids), token)]);
      await checkInSpace(new Set(ids), token);
    },

    editField(id, field, value) {
      const snapshot = planning();
      patchItem(id, (item) => editItem(item, field, value, snapshot));
    },

    attachLyric(id, lyricPath, bytes) {
      patchItem(id, (item) => ({ ...item, lyricPath, lyricBytes: bytes, lyricEmbedded: undefined }));
      set({ message: "歌词文件已挂到当前条目，上传入库时会统一处理编码并保存为 UTF-8。" });
    },

    toggleSelected(id) {
      const next = new Set(get().selection);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      set({ selection: next });
    },
    setSelected(ids, selected) {
      const next = new Set(get().selection);
      for (const id of ids) {
        if (selected) next.add(id);
        else next.delete(id);
      }
      set({ selection: next });
    },

    batchSet(singer, album) {
      const { selection } = get();
      const snapshot = planning();
      const batchSinger = singer.trim();
      const batchAlbum = album.trim();
      if (selection.size === 0 || (batchSinger === "" && batchAlbum === "")) return false;
      set((state) => ({
        items: mapItems(state.items, selection, (item) =>
          replanItem(
            {
              ...item,
              singer: batchSinger || item.singer,
              album: batchAlbum || item.album,
              precheck: undefined,
              allowDuplicate: false,
              uploadError: undefined,
            },
            snapshot,
          ),
        ),
        message: `已更新 ${selection.size} 个队列项目的歌手或专辑。`,
      }));
      return true;
    },

    skipSelected() {
      const { selection } = get();
      set((state) => ({ items: mapItems(state.items, selection, (item) => skipItem(item, REASON_USER_SKIP)) }));
    },
    removeSelected() {
      const { selection } = get();
      set((state) => ({ items: state.items.filter((item) => !selection.has(item.id)), selection: new Set() }));
    },
    removeItem(id) {
      set((state) => {
        const items = state.items.filter((item) => item.id !== id);
        return { items, selection: dropSelection(state.selection, items) };
      });
    },
    clearQueue() {
      set({ items: [], selection: new Set(), paused: false, progress: EMPTY_PROGRESS, message: "", error: "", lastRunFailed: false });
    },
    ignoreExisting() {
      set((state) => ({
        items: state.items.map((item) => (isExistingReason(item.actionReason) ? skipItem(item) : item)),
      }));
    },
    skipConflicts() {
      set((state) => ({
        items: state.items.map((item) => (item.status === "conflict" ? { ...item, action: "skip", status: "skipped", precheck: undefined } : item)),
      }));
    },
    onlyNew() {
      set((state) => ({
        items: state.items.map((item) =>
          item.action === "skip" || item.status === "conflict" || item.status === "skipped"
            ? { ...item, action: "skip", status: "skipped", precheck: undefined }
            : item,
        ),
      }));
    },
    keepDuplicate(id) {
      const snapshot = planning();
      patchItem(id, (item) => keepDuplicate(item, snapshot));
    },
    retryItem(id) {
      patchItem(id, (item) => ({ ...item, status: "ready", uploadError: undefined }));
      set({ message: "该项目已恢复为待上传。" });
    },
    retryAllFailed() {
      set((state) => ({
        items: state.items.map((item) => (item.status === "failed" ? { ...item, status: "ready", uploadError: undefined } : item)),
        message: "失败项已恢复为待上传，点击“上传入库”会自动检查后继续。",
      }));
    },
    clearFailed() {
      set((state) => {
        const items = state.items.filter((item) => item.status !== "failed");
        return { items, selection: dropSelection(state.selection, items), progress: EMPTY_PROGRESS, message: "失败项已清空。" };
      });
    },
    clearCompleted: () => set({ completed: [] }),

    replanAll(snapshot) {
      const planned = mergeSnapshots(snapshot, found);
      set((state) => ({
        snapshot,
        items: state.items.map((item) => replanFresh(item, planned)),
        message: "已刷新云端歌手、专辑和歌曲数据，并重新检查当前上传队列。",
      }));
    },

    async startRun() {
      const start = get();
      if (start.running || start.checking || start.spaceId <= 0) return;
      const token = generation;
      const spaceId = start.spaceId;
      const deps = uploadDeps();
      set({ error: "" });

      // 1. Someone may have added the same songs since planning: the space
      // is asked again for the songs of every title about to be uploaded.
      const asking = start.items.filter((item) => isCandidate(item) && !item.allowDuplicate);
      const spaceSongs = await songsOfTitles(asking.map((item) => item.title));
      if (token !== generation) return;
      // Where a lookup failed, what was known before stands in.
      const songs = spaceSongs.complete ? spaceSongs.songs : mergeSnapshots(planning(), { ...EMPTY_SNAPSHOT, songs: spaceSongs.songs }).songs;
      const fresh: LibrarySnapshot = { ...planning(), songs };
      const duplicates = new Set(get().items.filter((item) => duplicateAtRun(item, fresh)).map((item) => item.id));
      if (duplicates.size > 0) {
        set((state) => ({
          items: mapItems(state.items, duplicates, (item) => skipItem(item, REASON_RUN_DUPLICATE)),
        }));
      }

      // 2. Candidates.
      const candidates = get().items.filter((item) => !duplicates.has(item.id) && isCandidate(item));
      if (candidates.length === 0) {
        set({ error: "没有可上传的歌曲。请先补齐歌曲名和歌手，或移除信息不全的项目。" });
        return;
      }

      // 3. Capacity, for all candidates at once.
      set({ checking: true, message: "正在检查容量，可上传的歌曲会自动入库..." });
      let answers;
      try {
        answers = await Promise.all(
          candidates.map((item) =>
            deps.precheck({ fileName: item.fileName, fileSize: item.fileSize, fileFormat: item.fileFormat, targetSpaceId: spaceId }),
          ),
        );
      } catch (error) {
        if (token === generation) set({ checking: false, message: "", error: describeError(error) });
        return;
      }
      if (token !== generation) return;
      const answerOf = new Map(candidates.map((item, index) => [item.id, answers[index]]));
      set((state) => ({
        checking: false,
        items: state.items.map((item) => (answerOf.has(item.id) ? { ...item, precheck: answerOf.get(item.id) } : item)),
      }));

      // 4. Only what the service accepts.
      const kept = candidates.filter((item) => answerOf.get(item.id)?.allowed);
      if (kept.length === 0) {
        set({ message: "", error: "当前没有可上传项目，请检查容量或文件信息。" });
        return;
      }

      // 5. Start.
      set({
        pauseRequested: false,
        cancelRequested: false,
        running: true,
        paused: false,
        progress: { total: kept.length, completed: 0, success: 0, failed: 0 },
        message: "",
        error: "",
        lastRunFailed: false,
      });

      // 6. Three workers over one cursor.
      let cursor = 0;
      const uploaded: UploadItem[] = [];
      const count = (field: "success" | "failed") => {
        if (token !== generation) return;
        set((state) => ({
          progress: { ...state.progress, completed: state.progress.completed + 1, [field]: state.progress[field] + 1 },
        }));
      };
      const worker = async () => {
        for (;;) {
          const state = get();
          if (state.pauseRequested || state.cancelRequested || token !== generation) return;
          if (cursor >= kept.length) return;
          const id = kept[cursor].id;
          cursor += 1;
          const item = get().items.find((candidate) => candidate.id === id);
          if (!item) continue;
          patchItem(id, (current) => ({ ...current, status: "uploading", uploadError: undefined }), token);
          try {
            await uploadOne(item, ensurer, () => token === generation);
            uploaded.push(item);
            patchItem(id, (current) => ({ ...current, status: "uploaded" }), token);
            count("success");
          } catch (error) {
            patchItem(id, (current) => ({ ...current, status: "failed", uploadError: describeError(error) }), token);
            count("failed");
          }
        }
      };
      await Promise.all(Array.from({ length: Math.min(3, kept.length) }, () => worker()));

      // 7. The library changed.
      try {
        await deps.invalidate();
      } catch {
        // stale data is read again on the next visit anyway
      }
      if (token !== generation) return;

      // 8. Uploaded items move to the completed list.
      const done = new Set(uploaded.map((item) => item.id));
      const state = get();
      const finished = state.items.filter((item) => done.has(item.id));
      const items = state.items.filter((item) => !done.has(item.id));
      const completed = [
        ...finished.reverse().map((item) => ({ id: item.id, title: item.title.trim(), singer: item.singer.trim(), album: item.album.trim(), fileName: item.fileName })),
        ...state.completed,
      ];

      // 9. Say how it ended.
      const { success, failed, completed: finishedCount, total } = state.progress;
      let message: string;
      let paused = false;
      if (state.cancelRequested) message = `上传已取消：本轮成功 ${success} 首，失败 ${failed} 首，剩余项目仍保留在队列。`;
      else if (state.pauseRequested) {
        paused = true;
        message = `上传已暂停：本轮完成 ${finishedCount}/${total}，可以继续上传剩余项目。`;
      } else message = `正式上传完成：成功 ${success} 首，失败 ${failed} 首。`;
      set({
        items,
        selection: dropSelection(state.selection, items),
        completed,
        message,
        paused,
        running: false,
        pauseRequested: false,
        cancelRequested: false,
        lastRunFailed: failed > 0,
        filter: failed > 0 ? "failed" : state.filter,
      });
    },

    pause() {
      set({ pauseRequested: true, message: "正在暂停，等待当前上传中的歌曲完成..." });
    },
    cancel() {
      set({ cancelRequested: true, pauseRequested: false, paused: false, message: "正在取消，等待当前上传中的歌曲完成..." });
    },
  };
});

export const UploadStore = useUploadStore;

// The queue is written on every change once the space's saved copy was read.
useUploadStore.subscribe((state, previous) => {
  if (state.spaceId <= 0 || state.restoredSpace !== state.spaceId) return;
  // The restore itself writes nothing.
  if (previous.restoredSpace !== state.restoredSpace) return;
  if (state.items === previous.items && state.workspaceDirectory === previous.workspaceDirectory) return;
  writeSavedQueue(state.spaceId, serializeQueue(state.items, state.workspaceDirectory));
});

// A run belongs to its space: when the current space changes, even while the
// page is not shown, the queue of the new space replaces it and the workers
// of the old run take no further item.
useSpaceStore.subscribe((space, previous) => {
  if (space.currentSpaceId === previous.currentSpaceId) return;
  const upload = useUploadStore.getState();
  if (upload.spaceId !== 0 && upload.spaceId !== space.currentSpaceId) void upload.openSpace(space.currentSpaceId);
});
