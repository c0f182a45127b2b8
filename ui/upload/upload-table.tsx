// The queue's table: one row per item with its plan, answer and error.
import { memo } from "react";
import { FileText, RotateCcw, Undo2, X } from "lucide-react";
import { formatDuration } from "../client";
import { IconButton } from "../widgets";
import { formatSize } from "./format";
import { NameField } from "./name-field";
import { lastSegment } from "./recognize";
import { useUploadStore } from "./upload-store";
import { actionLabel, statusLabel, type UploadItem } from "./upload-types";

export interface UploadTableProps {
  items: readonly UploadItem[];
  singerNames: readonly string[];
  albumNames: readonly string[];
  onAttachLyric(id: string): void;
}

interface RowProps {
  item: UploadItem;
  selected: boolean;
  singerNames: readonly string[];
  albumNames: readonly string[];
  onAttachLyric(id: string): void;
}

const UploadRow = memo(function UploadRow({ item, selected, singerNames, albumNames, onAttachLyric }: RowProps) {
  const store = useUploadStore.getState();
  const positive = item.status === "ready" || item.status === "uploaded";
  const busy = item.status === "uploading";
  const detail = `${formatSize(item.fileSize)} / ${item.fileFormat || lastSegment(item.filePath)}`;
  return (
    <tbody className="upload-row-group">
      <tr className={selected ? "is-selected" : undefined}>
        <td>
          <input type="checkbox" title="选择项目" aria-label="选择项目" checked={selected} onChange={() => store.toggleSelected(item.id)} />
        </td>
        <td className="upload-file" title={item.filePath}>
          <strong>{item.fileName}</strong>
          <span>{detail}</span>
        </td>
        <td className="upload-duration">{formatDuration(item.duration)}</td>
        <td>
          <input
            className="input"
            aria-label="歌曲名"
            value={item.title}
            disabled={busy}
            onChange={(event) => store.editField(item.id, "title", event.target.value)}
          />
        </td>
        <td>
          <NameField label="歌手" value={item.singer} names={singerNames} disabled={busy} onChange={(value) => store.editField(item.id, "singer", value)} />
        </td>
        <td>
          <NameField label="专辑" placeholder="可选" value={item.album} names={albumNames} disabled={busy} onChange={(value) => store.editField(item.id, "album", value)} />
        </td>
        <td className="upload-lyric">
          <span>{lastSegment(item.lyricPath) || "未选择"}</span>
          <IconButton label="选择歌词" onClick={() => onAttachLyric(item.id)} disabled={busy}>
            <FileText size={14} aria-hidden="true" />
          </IconButton>
        </td>
        <td>
          <span className="upload-tag">{actionLabel(item.action)}</span>
        </td>
        <td>
          <span className={`upload-tag ${positive ? "is-positive" : "is-attention"}`}>{statusLabel(item)}</span>
        </td>
        <td className="upload-commands">
          {item.status === "skipped" && item.actionReason.includes("同名歌曲") && (
            <button type="button" className="button secondary small" aria-label="仍然导入同名歌曲" title="仍然导入同名歌曲" onClick={() => store.keepDuplicate(item.id)}>
              <Undo2 size={13} aria-hidden="true" />
              仍然导入
            </button>
          )}
          {item.status === "failed" && (
            <IconButton label="重试该项目" onClick={() => store.retryItem(item.id)}>
              <RotateCcw size={14} aria-hidden="true" />
            </IconButton>
          )}
          <IconButton label="移出队列" onClick={() => store.removeItem(item.id)} disabled={busy}>
            <X size={14} aria-hidden="true" />
          </IconButton>
        </td>
      </tr>
      {(item.actionReason || item.precheck || item.uploadError) && (
        <tr className="upload-notes">
          <td />
          <td colSpan={9}>
            {item.actionReason && <p className="upload-reason">{item.actionReason}</p>}
            {item.precheck && (
              <p className={item.precheck.allowed ? "upload-precheck" : "upload-precheck is-refused"}>
                {item.precheck.allowed ? "可上传" : "暂不可上传"}
                {item.precheck.message ? ` · ${item.precheck.message}` : ""}
                {` · 当前空间已用 ${item.precheck.storageUsedFormatted} / ${item.precheck.storageLimitFormatted}，剩余 ${item.precheck.remainingFormatted}`}
              </p>
            )}
            {item.uploadError && <p className="upload-error">{item.uploadError}</p>}
          </td>
        </tr>
      )}
    </tbody>
  );
});

export function UploadTable({ items, singerNames, albumNames, onAttachLyric }: UploadTableProps) {
  const selection = useUploadStore((state) => state.selection);
  const allShown = items.length > 0 && items.every((item) => selection.has(item.id));
  return (
    <div className="upload-table-wrap">
      <table className="upload-table">
        <thead>
          <tr>
            <th>
              <input
                type="checkbox"
                title="选择当前筛选结果"
                aria-label="选择当前筛选结果"
                checked={allShown}
                onChange={() => useUploadStore.getState().setSelected(items.map((item) => item.id), !allShown)}
              />
            </th>
            <th>文件</th>
            <th>时长</th>
            <th>歌曲名</th>
            <th>歌手</th>
            <th>专辑</th>
            <th>歌词</th>
            <th>动作</th>
            <th>状态</th>
            <th>操作</th>
          </tr>
        </thead>
        {items.map((item) => (
          <UploadRow
            key={item.id}
            item={item}
            selected={selection.has(item.id)}
            singerNames={singerNames}
            albumNames={albumNames}
            onAttachLyric={onAttachLyric}
          />
        ))}
      </table>
      {items.length === 0 && <p className="upload-empty">当前筛选下没有项目。</p>}
    </div>
  );
}
