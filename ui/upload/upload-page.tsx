// The page "上传与整理": collect audio files, correct what was recognised and
// upload the queue of the current space.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { CircleHelp, FolderOpen, MoreHorizontal, RefreshCw, Upload, X } from "lucide-react";
import { openLibraryTab, useSpaceStore, type PageId } from "../state";
import { IconButton, PageMessages, useEscapeLayer, useHideTooltips, useDialogFocus, useMenuFocus } from "../widgets";
import "../assets/upload.css";
import { isWarningMessage, suggestionNames } from "./format";
import { NameField } from "./name-field";
import { readyCount } from "./queue-ops";
import { METADATA_MODES } from "./recognize";
import { BROWSER_ACCEPT, useUploadPage } from "./use-upload-page";
import { UploadTable } from "./upload-table";
import { useUploadStore, type UploadFilter } from "./upload-store";
import type { UploadItem } from "./upload-types";
import { WorkspacePanel } from "./workspace-panel";

export interface UploadPageProps {
  onPageChange(page: PageId): void;
}

const FILTER_TESTS: Record<UploadFilter, (item: UploadItem) => boolean> = {
  all: () => true,
  pending: (item) => item.status === "ready" || item.status === "needs-review",
  failed: (item) => item.status === "failed",
  create: (item) => item.action === "create",
  reuse: (item) => item.action === "reuse",
  conflict: (item) => item.status === "conflict",
  skipped: (item) => item.status === "skipped",
};

const MORE_FILTERS: [UploadFilter, string][] = [
  ["create", "新建"],
  ["reuse", "复用"],
  ["conflict", "信息不全"],
  ["skipped", "已跳过"],
];

const HELP_LINES = [
  "选择音频文件或文件夹后，系统会自动识别歌手、专辑和歌曲名。",
  "点击“上传入库”时会自动检查容量，不需要单独预检。",
  "歌词支持 .lrc、.txt、.krc，和音频同名放在同一目录时会自动匹配。",
  "资料包导入在“更多”里，适合长期复用的本地整理目录。",
];

type MenuName = "more" | "filters" | "actions" | "help" | null;

/** A pop-up menu that closes on any press outside it. */
function PopMenu({ open, onClose, children, className }: { open: boolean; onClose(): void; children: ReactNode; className?: string }) {
  const ref = useMenuFocus<HTMLDivElement>(open);
  useHideTooltips(open);
  useEffect(() => {
    if (!open) return undefined;
    const onDown = (event: MouseEvent) => {
      if (ref.current && !ref.current.parentElement?.contains(event.target as Node)) onClose();
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open, onClose]);
  if (!open) return null;
  return (
    <div ref={ref} className={`menu upload-menu ${className ?? ""}`} role="menu">
      {children}
    </div>
  );
}

function ClearQueueDialog({ onClose, onConfirm }: { onClose(): void; onConfirm(): void }) {
  useEscapeLayer(true, onClose);
  const dialogRef = useDialogFocus<HTMLDivElement>();
  return (
    <div className="dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="dialog" ref={dialogRef} role="dialog" aria-modal="true" aria-labelledby="upload-clear-title">
        <header className="dialog-head">
          <h2 id="upload-clear-title">清空上传队列</h2>
          <IconButton label="关闭" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </IconButton>
        </header>
        <p className="dialog-text">确定清空整个上传队列吗？这只会移除当前整理队列，不会删除已经上传到音乐库的歌曲。</p>
        <footer className="upload-dialog-actions">
          <button type="button" className="button secondary" onClick={onClose}>取消</button>
          <button
            type="button"
            className="button danger"
            onClick={() => {
              onConfirm();
              onClose();
            }}
          >
            确认清空
          </button>
        </footer>
      </div>
    </div>
  );
}

function Counter({ label, value }: { label: string; value: number }) {
  return (
    <div className="upload-counter">
      <span className="upload-counter-value">{value}</span>
      <span className="upload-counter-label">{label}</span>
    </div>
  );
}

export function UploadPage({ onPageChange }: UploadPageProps) {
  const role = useSpaceStore((state) => state.role);
  if (role === "VIEWER") {
    return (
      <section className="upload-page">
        <h1 className="page-title">上传与整理</h1>
        <p className="upload-text">当前空间是只读权限，你可以浏览和播放音乐，但不能上传、整理或修改空间内容。</p>
        <div className="upload-panel">如需上传歌曲，请联系空间所有者把你的角色调整为“可编辑”。</div>
      </section>
    );
  }
  return <UploadWorkbench onPageChange={onPageChange} />;
}

function UploadWorkbench({ onPageChange }: UploadPageProps) {
  const page = useUploadPage((target) => onPageChange(target));
  const s = useUploadStore();
  const [menu, setMenu] = useState<MenuName>(null);
  const [panelOpen, setPanelOpen] = useState(false);
  const [confirmClear, setConfirmClear] = useState(false);
  const [batchSinger, setBatchSinger] = useState("");
  const [batchAlbum, setBatchAlbum] = useState("");
  const [completedOpen, setCompletedOpen] = useState(true);
  const fileInput = useRef<HTMLInputElement>(null);
  const closeMenu = () => setMenu(null);
  const toggle = (name: MenuName) => setMenu((open) => (open === name ? null : name));

  const singerNames = useMemo(() => suggestionNames(page.library.snapshot.singers.map((singer) => singer.name)), [page.library.snapshot.singers]);
  const albumNames = useMemo(() => suggestionNames(page.library.snapshot.albums.map((album) => album.title)), [page.library.snapshot.albums]);
  const shown = useMemo(() => s.items.filter(FILTER_TESTS[s.filter]), [s.items, s.filter]);
  const ready = readyCount(s.items);
  const conflicts = s.items.filter((item) => item.status === "conflict").length;
  const failed = s.items.filter((item) => item.status === "failed").length;
  const warning = isWarningMessage(s.message, s.lastRunFailed);
  const mode = METADATA_MODES.find((entry) => entry.value === s.mode) ?? METADATA_MODES[0];
  const moreFilterActive = MORE_FILTERS.some(([value]) => value === s.filter);

  function action(run: () => void) {
    return () => {
      run();
      closeMenu();
    };
  }

  return (
    <section className="upload-page">
      <header className="upload-head">
        <div className="upload-title">
          <h1 className="page-title">上传与整理</h1>
          <div className="upload-help">
            <IconButton label="查看上传建议" onClick={() => toggle("help")}>
              <CircleHelp size={16} aria-hidden="true" />
            </IconButton>
            <PopMenu open={menu === "help"} onClose={closeMenu} className="upload-help-pop">
              <strong>上传整理建议</strong>
              {HELP_LINES.map((line) => (
                <p key={line}>{line}</p>
              ))}
            </PopMenu>
          </div>
        </div>
        <div className="upload-head-side">
          <button
            type="button"
            className="button secondary"
            disabled={page.library.loading || s.running || page.spaceId <= 0}
            onClick={() => void page.refreshLibrary()}
          >
            <RefreshCw size={15} className={page.library.loading ? "spin" : ""} aria-hidden="true" />
            {page.library.loading ? "刷新中" : "刷新云端资料"}
          </button>
          <Counter label="队列" value={s.items.length} />
          <Counter label="待上传" value={ready} />
          <Counter label="本次完成" value={s.completed.length} />
        </div>
      </header>

      <PageMessages error={s.error} success={s.message} tone={warning ? "warning" : "success"} />

      {page.intent && (
        <div className="upload-panel upload-intent">
          <div>
            <strong>{`正在添加到专辑《${page.intent.albumTitle}》`}</strong>
            <p>{page.intent.singerName ? `歌手：${page.intent.singerName}` : "选择文件或文件夹后，会自动填入当前专辑。"}</p>
          </div>
          <button type="button" className="button secondary small" onClick={page.clearIntent}>
            取消目标
          </button>
        </div>
      )}

      <div className="upload-panel upload-pick">
        <h2>选择文件后直接整理，确认无误就一键上传</h2>
        <div className="upload-pick-buttons">
          <button type="button" className="button primary" disabled={page.picking} onClick={() => void page.pickFiles(() => fileInput.current?.click())}>
            <Upload size={15} aria-hidden="true" />
            {page.picking ? "读取中..." : "选择音频文件"}
          </button>
          <button type="button" className="button secondary" disabled={page.picking} onClick={() => void page.pickFolder()}>
            <FolderOpen size={15} aria-hidden="true" />
            选择文件夹
          </button>
          <div className="upload-menu-anchor">
            <button type="button" className="button secondary" aria-haspopup="menu" aria-expanded={menu === "more"} onClick={() => toggle("more")}>
              <MoreHorizontal size={15} aria-hidden="true" />
              更多
            </button>
            <PopMenu open={menu === "more"} onClose={closeMenu}>
              <button type="button" role="menuitem" onClick={action(() => setPanelOpen((open) => !open))}>
                {panelOpen ? "收起资料包导入" : "资料包导入"}
              </button>
            </PopMenu>
          </div>
          <input
            ref={fileInput}
            type="file"
            multiple
            hidden
            accept={BROWSER_ACCEPT}
            data-testid="upload-file-input"
            onChange={(event) => {
              page.addBrowserFiles(Array.from(event.target.files ?? []));
              event.target.value = "";
            }}
          />
        </div>
        <div className="upload-modes">
          <span className="upload-modes-label">识别方式</span>
          <div className="segmented">
            {METADATA_MODES.map((entry) => (
              <button
                type="button"
                key={entry.value}
                className={entry.value === s.mode ? "is-active" : undefined}
                aria-pressed={entry.value === s.mode}
                onClick={() => s.setMode(entry.value)}
              >
                {entry.label}
              </button>
            ))}
          </div>
          <span className="upload-hint">{mode.hint}</span>
        </div>
      </div>

      {panelOpen && <WorkspacePanel page={page} scan={s.workspace} />}

      {s.items.length === 0 ? (
        <p className="upload-empty-queue">
          {s.completed.length > 0
            ? "待处理队列已清空。可以继续选择歌曲，或查看下方本次完成记录。"
            : "整理队列还是空的。先选择几首歌、一个文件夹，或者扫描资料包工作区。"}
        </p>
      ) : (
        <>
          <div className="upload-filters">
            {(
              [
                ["all", "全部"],
                ["pending", "待处理"],
                ["failed", "失败"],
              ] as [UploadFilter, string][]
            ).map(([value, label]) => (
              <button
                type="button"
                key={value}
                className={`upload-filter${s.filter === value ? " is-active" : ""}`}
                aria-pressed={s.filter === value}
                onClick={() => s.setFilter(value)}
              >
                {label}
              </button>
            ))}
            <div className="upload-menu-anchor">
              <button type="button" className={`upload-filter${moreFilterActive ? " is-active" : ""}`} onClick={() => toggle("filters")}>
                更多筛选
              </button>
              <PopMenu open={menu === "filters"} onClose={closeMenu}>
                {MORE_FILTERS.map(([value, label]) => (
                  <button type="button" role="menuitem" key={value} onClick={action(() => s.setFilter(value))}>
                    {label}
                  </button>
                ))}
              </PopMenu>
            </div>
            <span className="upload-count">{`${shown.length} 项`}</span>
          </div>

          {s.selection.size > 0 && (
            <div className="upload-panel upload-batch">
              <span>{`已选 ${s.selection.size} 项`}</span>
              <NameField label="批量设置歌手" placeholder="批量设置歌手" value={batchSinger} names={singerNames} onChange={setBatchSinger} />
              <NameField label="批量设置专辑" placeholder="批量设置专辑" value={batchAlbum} names={albumNames} onChange={setBatchAlbum} />
              <button
                type="button"
                className="button secondary"
                disabled={batchSinger.trim() === "" && batchAlbum.trim() === ""}
                onClick={() => {
                  if (s.batchSet(batchSinger, batchAlbum)) {
                    setBatchSinger("");
                    setBatchAlbum("");
                  }
                }}
              >
                应用修改
              </button>
            </div>
          )}

          <div className="upload-commands-bar">
            {s.running ? (
              <>
                <button type="button" className="button secondary" disabled={s.pauseRequested} onClick={s.pause}>
                  暂停
                </button>
                <button type="button" className="button secondary" onClick={s.cancel}>
                  取消
                </button>
              </>
            ) : (
              <button type="button" className="button primary" disabled={ready === 0 || s.checking} onClick={() => void s.startRun()}>
                <Upload size={15} aria-hidden="true" />
                {s.checking ? "检查中..." : s.paused ? "继续上传" : "上传入库"}
              </button>
            )}
            <div className="upload-menu-anchor">
              <button type="button" className="button secondary" disabled={s.items.length === 0} onClick={() => toggle("actions")}>
                更多操作
              </button>
              <PopMenu open={menu === "actions"} onClose={closeMenu}>
                <button type="button" role="menuitem" onClick={action(s.ignoreExisting)}>忽略已存在</button>
                <button type="button" role="menuitem" disabled={conflicts === 0} onClick={action(s.skipConflicts)}>跳过信息不全项</button>
                <button type="button" role="menuitem" onClick={action(s.onlyNew)}>只导入新内容</button>
                <button type="button" role="menuitem" disabled={s.selection.size === 0} onClick={action(s.skipSelected)}>跳过所选</button>
                <button type="button" role="menuitem" disabled={s.selection.size === 0} onClick={action(s.removeSelected)}>移除所选</button>
                <button type="button" role="menuitem" disabled={failed === 0} onClick={action(s.retryAllFailed)}>重试所有失败项</button>
                <button type="button" role="menuitem" disabled={s.completed.length === 0} onClick={action(s.clearCompleted)}>清空完成记录</button>
                <button type="button" role="menuitem" disabled={failed === 0} onClick={action(s.clearFailed)}>清空失败项</button>
                <button type="button" role="menuitem" className="danger" onClick={action(() => setConfirmClear(true))}>清空整个队列</button>
              </PopMenu>
            </div>
          </div>

          {s.progress.total > 0 && (
            <div className="upload-panel upload-progress">
              <div className="upload-progress-text">
                <strong>{s.running ? "正在上传" : s.paused ? "已暂停" : "本轮上传"}</strong>
                <span>{`${s.progress.completed}/${s.progress.total}，成功 ${s.progress.success}，失败 ${s.progress.failed}`}</span>
              </div>
              <div className="upload-bar" aria-hidden="true">
                <div className="upload-bar-fill" style={{ width: `${Math.round((s.progress.completed / s.progress.total) * 100)}%` }} />
              </div>
            </div>
          )}

          <UploadTable items={shown} singerNames={singerNames} albumNames={albumNames} onAttachLyric={(id) => void page.attachLyric(id)} />
        </>
      )}

      {s.completed.length > 0 && (
        <section className="upload-panel upload-completed">
          <header>
            <button type="button" className="text-button" aria-expanded={completedOpen} onClick={() => setCompletedOpen((open) => !open)}>
              <strong>{`本次完成 ${s.completed.length} 首`}</strong>
            </button>
            <div className="upload-completed-actions">
              <button type="button" className="button secondary small" onClick={() => { openLibraryTab("songs"); onPageChange("library"); }}>查看歌曲</button>
              <button type="button" className="button secondary small" onClick={() => { openLibraryTab("singers"); onPageChange("library"); }}>整理歌手</button>
              <button type="button" className="button secondary small" onClick={s.clearCompleted}>清空记录</button>
            </div>
          </header>
          {completedOpen && (
            <ul>
              {s.completed.slice(0, 20).map((entry) => (
                <li key={entry.id}>
                  <button type="button" className="text-button upload-completed-title" onClick={() => void page.playCompleted(entry)}>
                    {entry.title || entry.fileName}
                  </button>
                  <span className="muted">
                    {entry.singer ? (
                      <button type="button" className="text-button" onClick={() => void page.openCompletedSinger(entry)}>{entry.singer}</button>
                    ) : (
                      "-"
                    )}
                    {entry.album && (
                      <>
                        {" · "}
                        <button type="button" className="text-button" onClick={() => void page.openCompletedAlbum(entry)}>{entry.album}</button>
                      </>
                    )}
                  </span>
                </li>
              ))}
            </ul>
          )}
          {s.completed.length > 20 && <p className="muted">{`还有 ${s.completed.length - 20} 首已完成，清空记录不会影响音乐库。`}</p>}
        </section>
      )}

      {confirmClear && <ClearQueueDialog onClose={() => setConfirmClear(false)} onConfirm={s.clearQueue} />}
    </section>
  );
}

