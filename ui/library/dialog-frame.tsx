import "../assets/search-edit.css";
import { useId, type ReactNode } from "react";
import { X } from "lucide-react";
import { IconButton, useEscapeLayer, useDialogFocus } from "../widgets";

export interface DialogFrameProps {
  title: string;
  /** While true the backdrop, the close button and "取消" do nothing. */
  busy?: boolean;
  onDismiss(): void;
  error?: string;
  wide?: boolean;
  danger?: boolean;
  children: ReactNode;
  /** The buttons after "取消". */
  actions: ReactNode;
}

/** The frame every editing dialog of the library shares: title, close button, error line, "取消". */
export function DialogFrame({ title, busy = false, onDismiss, error, wide, danger, children, actions }: DialogFrameProps) {
  const titleId = useId();
  const dismiss = () => {
    if (!busy) onDismiss();
  };
  useEscapeLayer(true, dismiss, busy);
  const classes = ["library-dialog", "edit-dialog", wide ? "is-wide" : "", danger ? "is-danger" : ""].filter(Boolean);
  const dialogRef = useDialogFocus<HTMLDivElement>();
  return (
    <div className="library-dialog-backdrop" onPointerDown={(event) => event.target === event.currentTarget && dismiss()}>
      <div className={classes.join(" ")} ref={dialogRef} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <header className="library-dialog-head">
          <h2 id={titleId}>{title}</h2>
          <IconButton label="关闭" disabled={busy} onClick={dismiss}>
            <X size={16} aria-hidden="true" />
          </IconButton>
        </header>
        <div className="edit-dialog-body">{children}</div>
        {error && (
          <p className="library-dialog-error" role="alert">
            {error}
          </p>
        )}
        <footer className="library-dialog-actions">
          <button type="button" className="library-button" disabled={busy} onClick={dismiss}>
            取消
          </button>
          {actions}
        </footer>
      </div>
    </div>
  );
}
