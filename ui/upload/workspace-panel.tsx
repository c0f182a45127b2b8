// The import workspace panel: its directory, the four commands and the scan's figures.
import type { ImportWorkspaceScan } from "../host";
import { formatSize } from "./format";
import type { useUploadPage } from "./use-upload-page";

export interface WorkspacePanelProps {
  page: ReturnType<typeof useUploadPage>;
  scan: ImportWorkspaceScan | null;
}

export function WorkspacePanel({ page, scan }: WorkspacePanelProps) {
  const busy = page.workspaceBusy;
  const directory = scan?.directory ?? "";
  const cells: [string | number, string][] = scan
    ? [
        [scan.initialized ? "已初始化" : "未初始化", "工作区状态"],
        [scan.audioCount, "音频"],
        [scan.lyricCount, "歌词"],
        [scan.artistImageCount, "歌手头像"],
        [scan.artists.length, "歌手资料"],
        [scan.albumImageCount, "专辑封面"],
        [scan.albums.length, "专辑资料"],
        [scan.templateSongCount, "模板歌曲"],
        [formatSize(scan.totalBytes), "总大小"],
      ]
    : [];
  const incomplete = scan && (!scan.hasExcel || scan.missingDirs.length > 0);
  return (
    <div className="upload-panel upload-workspace">
      <h2>资料包工作区</h2>
      <p className="upload-text">选择一个长期复用的本地文件夹。客户端会初始化目录和 Excel 可打开的 CSV 模板，不会覆盖你已经填写的资料和文件。</p>
      <p className="upload-directory">
        <span className="muted">当前目录</span> {directory || "未选择"}
      </p>
      <div className="upload-pick-buttons">
        <button type="button" className="button secondary" disabled={busy} onClick={() => void page.chooseWorkspace()}>选择资料包文件夹</button>
        <button type="button" className="button secondary" disabled={!directory || busy} onClick={() => void page.initializeWorkspace()}>初始化/补齐结构</button>
        <button type="button" className="button secondary" disabled={!directory} onClick={() => void page.openWorkspaceFolder()}>打开文件夹</button>
        <button type="button" className="button primary" disabled={!directory || busy} onClick={() => void page.scanWorkspace()}>{busy ? "处理中..." : "扫描资料包"}</button>
      </div>
      {scan && (
        <div className="upload-workspace-cells">
          {cells.map(([value, caption]) => (
            <div key={caption} className="upload-counter">
              <span className="upload-counter-value">{value}</span>
              <span className="upload-counter-label">{caption}</span>
            </div>
          ))}
        </div>
      )}
      {incomplete && (
        <p className="message upload-line is-warning">
          {"这个目录还不是完整资料包。缺少："}
          {!scan.hasExcel ? " 歌手/专辑/歌曲 CSV 模板" : ""}
          {scan.missingDirs.length > 0 ? ` ${scan.missingDirs.join(" / ")}` : ""}
          {"。可以点击“初始化/补齐结构”。"}
        </p>
      )}
    </div>
  );
}
