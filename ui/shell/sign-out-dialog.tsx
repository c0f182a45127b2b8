import { LogOut, X } from "lucide-react";
import { IconButton, useEscapeLayer, useDialogFocus } from "../widgets";

export interface SignOutDialogProps {
  /** What is still running, e.g. "上传" or "上传和下载". */
  running: string;
  onConfirm(): void;
  onDismiss(): void;
}

/** Asks before signing out while uploads or downloads run: signing out stops them. */
export function SignOutDialog({ running, onConfirm, onDismiss }: SignOutDialogProps) {
  useEscapeLayer(true, onDismiss);
  const dialogRef = useDialogFocus<HTMLDivElement>();
  return (
    <div className="dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onDismiss()}>
      <div className="dialog" ref={dialogRef} role="dialog" aria-modal="true" aria-labelledby="sign-out-dialog-title">
        <header className="dialog-head">
          <h2 id="sign-out-dialog-title">退出登录</h2>
          <IconButton label="关闭" onClick={onDismiss}>
            <X size={16} />
          </IconButton>
        </header>
        <p className="dialog-text">{`还有${running}正在进行，退出登录会中断它们。确定要退出登录吗？`}</p>
        <footer className="dialog-actions">
          <button type="button" className="button secondary" onClick={onDismiss}>
            取消
          </button>
          <button type="button" className="button danger" onClick={onConfirm}>
            <LogOut size={15} aria-hidden="true" />
            退出登录
          </button>
        </footer>
      </div>
    </div>
  );
}
