import { useState } from "react";
import { Minimize2, Power, X } from "lucide-react";
import { IconButton, useEscapeLayer, useDialogFocus } from "../widgets";

export interface CloseDialogProps {
  onChoose(choice: "minimize" | "quit", remember: boolean): void;
  onDismiss(): void;
}

/** Asks what the close button does; the remember box starts unticked each time. */
export function CloseDialog({ onChoose, onDismiss }: CloseDialogProps) {
  const [remember, setRemember] = useState(false);
  useEscapeLayer(true, onDismiss);
  const dialogRef = useDialogFocus<HTMLDivElement>();
  return (
    <div className="dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onDismiss()}>
      <div className="dialog close-dialog" ref={dialogRef} role="dialog" aria-modal="true" aria-labelledby="close-dialog-title">
        <header className="dialog-head">
          <h2 id="close-dialog-title">关闭窗口</h2>
          <IconButton label="关闭" onClick={onDismiss}>
            <X size={16} />
          </IconButton>
        </header>
        <p className="dialog-text">选择关闭按钮的默认行为，之后也可以在设置里调整。</p>
        <div className="close-choices">
          <button type="button" className="choice" onClick={() => onChoose("minimize", remember)}>
            <Minimize2 size={18} aria-hidden="true" />
            <span className="choice-title">最小化到任务栏</span>
            <span className="choice-note">音乐继续保留，稍后可以从任务栏恢复。</span>
          </button>
          <button type="button" className="choice danger" onClick={() => onChoose("quit", remember)}>
            <Power size={18} aria-hidden="true" />
            <span className="choice-title">退出应用</span>
            <span className="choice-note">停止播放并关闭所有窗口。</span>
          </button>
        </div>
        <label className="check">
          <input type="checkbox" checked={remember} onChange={(event) => setRemember(event.target.checked)} />
          <span>记住我的选择</span>
        </label>
      </div>
    </div>
  );
}
