import { useEffect, useMemo, useRef, useState, type ChangeEvent } from "react";
import { Download, FolderOpen, Play, Trash2 } from "lucide-react";
import { describeError, formatDuration, useSessionStore } from "../client";
import { convertFileSrc, isDesktop, openParentDirectory, scanAudioDirectory, selectAudioDirectoryEntries } from "../host";
import {
  flushLocalMusicSave,
  playerStore,
  SONG_SORT_COLUMNS,
  sortSongs,
  useDownloadHistoryStore,
  useLocalMusicStore,
  usePlayerStore,
  useSongCover,
  type DownloadRecord,
  type LocalSong,
} from "../state";
import {
  ariaSort,
  IconButton,
  ImageWithPlaceholder,
  PageMessages,
  selectedItems,
  SortButton,
  SortHead,
  useRowSelection,
  useSortChoice,
  VirtualRows,
} from "../widgets";
import "../assets/local.css";
import { formatDownloadTime } from "./download-time";
import { LocalBatchBar } from "./local-batch-bar";
import { completeAllTags, completeDurations, songsFromPickedFiles, songsFromScan, wantsDurations, wantsTags } from "./local-library";
import { useRowCover } from "./row-covers";

type Tab = "local" | "downloads";
type Busy = "" | "pick" | "rescan" | "metadata";

export const PICK_ACCEPT = ".mp3,.flac,.wav,.m4a,.aac,.ogg";

/** Bytes as megabytes with one decimal; "-" for 0 or unknown. */
export function formatSize(bytes: number | null | undefined): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes <= 0) return "-";
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

/** The folder, shortened to its last three pieces. */
export function formatFolder(folder: string): string {
  if (!folder) return "未选择目录";
  const pieces = folder.replace(/\\/g, "/").split("/").filter(Boolean);
  return pieces.length <= 3 ? folder : `.../${pieces.slice(-3).join("/")}`;
}

function totalSize(sizes: readonly (number | undefined)[]): string {
  const sum = sizes.reduce<number>((total, size) => total + (size && size > 0 ? size : 0), 0);
  return sum > 0 ? formatSize(sum) : "0 MB";
}

export function matchesLocalSearch(song: LocalSong, text: string): boolean {
  const needle = text.trim().toLowerCase();
  if (!needle) return true;
  return [song.title, song.singerName, song.albumTitle, song.albumName, song.fileFormat, song.localPath].some((field) =>
    (field ?? "").toLowerCase().includes(needle),
  );
}

export function downloadItem(record: DownloadRecord): LocalSong {
  const dot = record.fileName.lastIndexOf(".");
  const song: LocalSong = {
    id: record.filePath,
    cloudSongId: record.songId,
    title: record.title,
    singerName: record.singerName || "下载音乐",
    albumTitle: record.albumTitle || "下载音乐",
    fileSize: record.fileSize,
    fileFormat: record.fileFormat || (dot >= 0 ? record.fileName.slice(dot + 1) : ""),
    sourceType: "local",
    localPath: record.filePath,
  };
  const address = isDesktop() ? convertFileSrc(record.filePath) : "";
  if (address) song.localAssetUrl = address;
  if (record.coverUrl) song.coverUrl = record.coverUrl;
  if (record.fullCoverUrl) song.fullCoverUrl = record.fullCoverUrl;
  if (record.lyricText) song.lyricText = record.lyricText;
  return song;
}

/** Addresses the player still plays or queues: "清空列表" leaves them to the player. */
function playerAddresses(): Set<string> {
  const { queue, nextUpQueue, currentSong } = playerStore.getState();
  const addresses = new Set<string>();
  for (const song of [...queue, ...nextUpQueue, currentSong]) {
    for (const address of [song?.browserObjectUrl, song?.coverUrl, song?.fullCoverUrl]) if (address) addresses.add(address);
  }
  return addresses;
}

function LocalCover({ song }: { song: LocalSong }) {
  const address = useRowCover(song);
  return <ImageWithPlaceholder src={address} kind="song" text={song.title} className="library-song-cover" />;
}

function DownloadCover({ song }: { song: LocalSong }) {
  const address = useSongCover(song);
  return <ImageWithPlaceholder src={address} kind="song" text={song.title} className="library-song-cover" />;
}

/**
 * Completes the list with tags and durations whenever it changes; results
 * for a replaced list are dropped. Tags come first, four files in flight;
 * the list with the songs finished so far is published about once a second,
 * and those publications do not start a new run.
 */
function useListCompletion(setBusy: (update: (busy: Busy) => Busy) => void) {
  const songs = useLocalMusicStore((s) => s.songs);
  const running = useRef<{ list: readonly LocalSong[]; cancelled: boolean } | null>(null);
  useEffect(() => {
    const active = running.current;
    if (active && !active.cancelled && active.list === songs) return; // the run's own publication
    if (active) active.cancelled = true;
    const run = { list: songs as readonly LocalSong[], cancelled: false };
    running.current = run;
    const stale = () => run.cancelled || useLocalMusicStore.getState().songs !== run.list;
    const publish = (next: LocalSong[]) => {
      run.list = next;
      useLocalMusicStore.getState().setSongs(next);
    };
    const startMetadata = () => setBusy((busy) => (busy === "" ? "metadata" : busy));
    const endMetadata = () => setBusy((busy) => (busy === "metadata" ? "" : busy));
    void (async () => {
      if (wantsTags(songs)) {
        startMetadata();
        if (!(await completeAllTags(songs, { stale, publish }))) return;
      }
      if (wantsDurations(run.list)) {
        startMetadata();
        const timed = await completeDurations(run.list, stale);
        if (stale()) return;
        if (timed) publish(timed);
      }
      if (stale()) return;
      if (run.list !== songs) void flushLocalMusicSave();
      endMetadata();
    })().catch(() => {
      if (!stale()) endMetadata();
    });
  }, [songs, setBusy]);
  useEffect(
    () => () => {
      if (running.current) running.current.cancelled = true;
    },
    [],
  );
}

export function LocalPage() {
  const [tab, setTab] = useState<Tab>("local");
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  const isLoggedIn = useSessionStore((s) => s.isLoggedIn);
  return (
    <section className="library-page local-page">
      <header className="library-header">
        <h1>本地与下载</h1>
        <div className="library-tabs" role="tablist">
          {(
            [
              ["local", "本地音乐"],
              ["downloads", "下载音乐"],
            ] as const
          ).map(([id, label]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={tab === id ? "library-tab is-active" : "library-tab"}
              onClick={() => setTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
      </header>
      {!isLoggedIn && (
        <p className="library-readonly">当前是未登录模式。你可以先试听和整理本地音乐，云端空间、歌单和上传能力登录后再接入。</p>
      )}
      {tab === "local" ? (
        <LocalTab error={error} success={success} setError={setError} setSuccess={setSuccess} />
      ) : (
        <DownloadTab error={error} setError={setError} />
      )}
    </section>
  );
}

interface Lines {
  error: string;
  success: string;
  setError(text: string): void;
  setSuccess(text: string): void;
}

function MessageLines({ error, success, setSuccess }: Omit<Lines, "setError">) {
  return (
    <PageMessages success={success} error={error} onDismissSuccess={() => setSuccess("")} />
  );
}

function LocalTab({ error, success, setError, setSuccess }: Lines) {
  const songs = useLocalMusicStore((s) => s.songs);
  const currentDirectory = useLocalMusicStore((s) => s.currentDirectory);
  const saveError = useLocalMusicStore((s) => s.saveError);
  const restored = useLocalMusicStore((s) => s.restored);
  const currentId = usePlayerStore((s) => s.currentSong?.id);
  const [busy, setBusy] = useState<Busy>("");
  const [search, setSearch] = useState("");
  const picker = useRef<HTMLInputElement>(null);
  useListCompletion(setBusy);

  const matching = useMemo(() => (search.trim() ? songs.filter((song) => matchesLocalSearch(song, search)) : songs), [songs, search]);
  const sort = useSortChoice("local-songs", SONG_SORT_COLUMNS);
  const filtered = useMemo(() => sortSongs(matching, sort.choice), [matching, sort.choice]);
  const order = useMemo(() => filtered.map((song) => song.id), [filtered]);
  const selection = useRowSelection(order);
  const selected = useMemo(() => selectedItems(filtered, selection.selection, (song) => song.id), [filtered, selection.selection]);
  const scanning = busy === "pick" || busy === "rescan";

  function clearTexts() {
    setError("");
    setSuccess("");
  }

  async function choose() {
    if (!isDesktop()) {
      clearTexts();
      picker.current?.click();
      return;
    }
    setBusy("pick");
    clearTexts();
    try {
      const scan = await selectAudioDirectoryEntries();
      if (!scan) return;
      const built = await songsFromScan(scan.entries);
      useLocalMusicStore.getState().replaceFromDirectory(built, scan.directory);
      setSuccess(`已扫描 ${built.length} 首本地歌曲。`);
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setBusy("");
    }
  }

  async function rescan() {
    if (!currentDirectory) return choose();
    setBusy("rescan");
    clearTexts();
    try {
      const scan = await scanAudioDirectory(currentDirectory);
      const built = await songsFromScan(scan.entries);
      useLocalMusicStore.getState().replaceFromDirectory(built, scan.directory);
      setSuccess(`重新扫描完成，共 ${built.length} 首本地歌曲。`);
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setBusy("");
    }
  }

  async function picked(event: ChangeEvent<HTMLInputElement>) {
    const input = event.currentTarget;
    const files = Array.from(input.files ?? []);
    if (files.length === 0) return;
    setBusy("pick");
    try {
      const built = await songsFromPickedFiles(files);
      useLocalMusicStore.getState().appendSongs(built);
      setSuccess(`已导入 ${built.length} 首本地歌曲。当前是浏览器预览模式，桌面版会读取真实文件路径。`);
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      input.value = "";
      setBusy("");
    }
  }

  function play(index: number) {
    if (filtered.length > 0) playerStore.getState().setQueueAndPlay(filtered, index);
  }

  let body;
  if (songs.length === 0 && !restored) body = <p className="library-empty">加载中...</p>;
  else if (songs.length === 0) body = <p className="library-empty">暂无本地音乐，请先选择音乐文件夹。</p>;
  else if (filtered.length === 0) body = <p className="library-empty">没有匹配的本地音乐。</p>;
  else
    body = (
      <div className="library-song-frame" tabIndex={-1} onKeyDown={selection.onListKeyDown}>
        <VirtualRows
          className="library-song-table local-song-table"
          items={filtered}
          columns={4}
          rowKey={(song) => song.id}
          header={
            <tr>
              <th aria-sort={ariaSort(sort, ["title", "singer"])}>
                <span className="library-sort-pair">
                  <SortButton column="title" label="歌曲" sort={sort} />
                  <SortButton column="singer" label="歌手" sort={sort} />
                </span>
              </th>
              <SortHead column="album" label="专辑" sort={sort} />
              <SortHead column="duration" label="时长" sort={sort} />
              <th>大小</th>
            </tr>
          }
          renderRow={(song, index, rowProps) => (
            <tr
              {...rowProps}
              key={song.id}
              className={["library-song-row", song.id === currentId && "is-current", selection.isSelected(song.id) && "is-selected"]
                .filter(Boolean)
                .join(" ")}
              title={`${song.localPath || song.title}\n双击播放`}
              aria-selected={selection.isSelected(song.id)}
              onClick={(event) => selection.onRowClick(song.id, event)}
              onDoubleClick={() => play(index)}
            >
              <td>
                <div className="library-song-title">
                  <LocalCover song={song} />
                  <div className="local-song-name">
                    <span>{song.title}</span>
                    <small>{song.singerName || "未知歌手"}</small>
                  </div>
                </div>
              </td>
              <td>{song.albumTitle || song.albumName || "本地音乐"}</td>
              <td className="library-duration">{formatDuration(song.duration)}</td>
              <td className="library-duration">{formatSize(song.fileSize)}</td>
            </tr>
          )}
        />
      </div>
    );

  return (
    <>
      <MessageLines error={error || saveError} success={success} setSuccess={setSuccess} />
      <div className="local-summary">
        <span>本地共有 {songs.length} 首音乐</span>
        <span>总大小 {totalSize(songs.map((song) => song.fileSize))}</span>
        {search.trim() && <span>当前显示 {filtered.length} 首</span>}
        {busy === "metadata" && <span className="local-busy">正在读取歌曲信息...</span>}
      </div>
      <div className="library-toolbar">
        <button type="button" className="library-button is-primary" disabled={filtered.length === 0} onClick={() => play(0)}>
          <Play size={14} aria-hidden="true" /> 播放全部
        </button>
        <button type="button" className="library-button" disabled={scanning} onClick={() => void choose()}>
          <FolderOpen size={14} aria-hidden="true" /> {busy === "pick" ? "扫描中..." : "选择目录"}
        </button>
        <button type="button" className="library-button" disabled={scanning} onClick={() => void rescan()}>
          {busy === "rescan" ? "扫描中..." : "重新扫描"}
        </button>
        <button
          type="button"
          className="library-button"
          disabled={songs.length === 0}
          onClick={() => useLocalMusicStore.getState().clearSongs(playerAddresses())}
        >
          <Trash2 size={14} aria-hidden="true" /> 清空列表
        </button>
        <input
          className="library-keyword"
          type="search"
          placeholder="搜索本地歌曲、歌手、专辑"
          aria-label="搜索本地歌曲、歌手、专辑"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
      </div>
      <p className="local-folder" title={currentDirectory}>
        当前目录：{formatFolder(currentDirectory)}
      </p>
      <input
        ref={picker}
        type="file"
        multiple
        accept={PICK_ACCEPT}
        hidden
        data-testid="local-file-picker"
        onChange={(event) => void picked(event)}
      />
      <div className="library-list">{body}</div>
      <LocalBatchBar songs={selected} onClear={selection.clear} />
    </>
  );
}

function DownloadTab({ error, setError }: { error: string; setError(text: string): void }) {
  const records = useDownloadHistoryStore((s) => s.records);
  const currentId = usePlayerStore((s) => s.currentSong?.id);
  const items = useMemo(() => records.map(downloadItem), [records]);

  function play(index: number) {
    if (items.length > 0) playerStore.getState().setQueueAndPlay(items, index);
  }

  async function openFolder(path: string) {
    try {
      await openParentDirectory(path);
    } catch (failure) {
      setError(describeError(failure));
    }
  }

  return (
    <>
      <MessageLines error={error} success="" setSuccess={() => undefined} />
      <div className="local-summary">
        <span>最近下载 {records.length} 首</span>
        <span>总大小 {totalSize(records.map((record) => record.fileSize))}</span>
      </div>
      <div className="library-toolbar">
        <button type="button" className="library-button is-primary" disabled={records.length === 0} onClick={() => play(0)}>
          <Play size={14} aria-hidden="true" /> 播放全部
        </button>
        <button
          type="button"
          className="library-button"
          disabled={records.length === 0}
          onClick={() => useDownloadHistoryStore.getState().clearRecords()}
        >
          <Trash2 size={14} aria-hidden="true" /> 清空记录
        </button>
      </div>
      <div className="library-list">
        {records.length === 0 ? (
          <div className="local-placeholder">
            <Download size={28} aria-hidden="true" />
            <h2>下载音乐</h2>
            <p>在沉浸页点击“下载”并保存到本地后，会在这里显示最近下载记录。</p>
          </div>
        ) : (
          <VirtualRows
            className="library-song-table local-song-table"
            items={items}
            columns={5}
            rowKey={(_song, index) => records[index].id}
            header={
              <tr>
                <th>歌曲</th>
                <th>保存位置</th>
                <th>大小</th>
                <th>下载时间</th>
                <th aria-label="操作" />
              </tr>
            }
            renderRow={(song, index, rowProps) => {
              const record = records[index];
              return (
                <tr
                  {...rowProps}
                  key={record.id}
                  className={song.id === currentId ? "library-song-row is-current" : "library-song-row"}
                  title={`${record.filePath}\n双击播放`}
                  onDoubleClick={() => play(index)}
                >
                  <td>
                    <div className="library-song-title">
                      <DownloadCover song={song} />
                      <div className="local-song-name">
                        <span>{record.title}</span>
                        <small>
                          {record.singerName || "未知歌手"}
                          {record.albumTitle ? ` · ${record.albumTitle}` : ""}
                        </small>
                      </div>
                    </div>
                  </td>
                  <td className="local-path">{formatFolder(record.filePath)}</td>
                  <td className="library-duration">{formatSize(record.fileSize)}</td>
                  <td className="library-duration">{formatDownloadTime(record.downloadedAt)}</td>
                  <td>
                    <div className="library-row-actions" onDoubleClick={(event) => event.stopPropagation()}>
                      <IconButton label="打开所在目录" onClick={() => void openFolder(record.filePath)}>
                        <FolderOpen size={16} aria-hidden="true" />
                      </IconButton>
                      <IconButton label="移除记录" onClick={() => useDownloadHistoryStore.getState().removeRecord(record.id)}>
                        <Trash2 size={16} aria-hidden="true" />
                      </IconButton>
                    </div>
                  </td>
                </tr>
              );
            }}
          />
        )}
      </div>
    </>
  );
}
