import { useId, type InputHTMLAttributes, type ReactNode } from "react";
import { X } from "lucide-react";
import { IconButton, useEscapeLayer, useDialogFocus } from "../widgets";

export interface SettingsDialogProps {
  title: string;
  text: string;
  /** While true the backdrop, the close button and "取消" do nothing. */
  busy?: boolean;
  error?: string;
  onDismiss(): void;
  children: ReactNode;
  /** The buttons after "取消". */
  actions: ReactNode;
}

/** A dialog of the settings page and the user centre: title, text, fields, error line and buttons. */
export function SettingsDialog({ title, text, busy = false, error, onDismiss, children, actions }: SettingsDialogProps) {
  const titleId = useId();
  const dismiss = () => {
    if (!busy) onDismiss();
  };
  useEscapeLayer(true, dismiss, busy);
  const dialogRef = useDialogFocus<HTMLDivElement>();
  return (
    <div className="dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && dismiss()}>
      <div className="dialog settings-dialog" ref={dialogRef} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <header className="dialog-head">
          <h2 id={titleId}>{title}</h2>
          <IconButton label="关闭" disabled={busy} onClick={dismiss}>
            <X size={16} aria-hidden="true" />
          </IconButton>
        </header>
        <p className="dialog-text">{text}</p>
        <form
          className="settings-dialog-body"
          onSubmit={(event) => {
            event.preventDefault();
          }}
        >
          {children}
          {error && (
            <p className="settings-error" role="alert">
              {error}
            </p>
          )}
          <footer className="settings-dialog-actions">
            <button type="button" className="button secondary" disabled={busy} onClick={dismiss}>
              取消
            </button>
            {actions}
          </footer>
        </form>
      </div>
    </div>
  );
}

export interface DialogFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "onChange"> {
  label: string;
  onValue(value: string): void;
}

/** A labelled input of a settings dialog. */
export function DialogField({ label, onValue, ...input }: DialogFieldProps) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      <input {...input} onChange={(event) => onValue(event.target.value)} />
    </label>
  );
}
