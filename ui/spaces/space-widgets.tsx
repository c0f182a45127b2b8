/** Pieces the space list and the space detail page share: cover, dialog frame, message lines. */
import { useEffect, useState, type ReactNode } from "react";
import { X } from "lucide-react";
import { SpaceApi, useCachedImage, type Space } from "../state";
import { IconButton, PageMessages, useEscapeLayer, useDialogFocus } from "../widgets";
import { spaceInitial } from "./space-rules";

export interface SpaceCoverProps {
  space: Pick<Space, "spaceId" | "name" | "coverUrl">;
  /** Cache-bust value appended after a new cover was uploaded; 0 for none. */
  bust?: number;
  large?: boolean;
}

/** The cover image of a space, or its initial while there is none or it fails. */
export function SpaceCover({ space, bust = 0, large = false }: SpaceCoverProps) {
  const base = SpaceApi.coverPath(space.spaceId, space.coverUrl);
  const path = base && bust ? `${base}&t=${bust}` : base;
  const address = useCachedImage(path);
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [address]);
  const className = `space-cover${large ? " is-large" : ""}`;
  if (address && !failed) {
    return <img className={className} src={address} alt={space.name} onError={() => setFailed(true)} draggable={false} />;
  }
  return (
    <div className={`${className} is-initial`} aria-hidden="true">
      {spaceInitial(space.name)}
    </div>
  );
}

export interface SpaceDialogProps {
  title: string;
  text?: ReactNode;
  onClose(): void;
  children?: ReactNode;
  footer: ReactNode;
  className?: string;
  /** A failure of the dialog's action, shown inside it (the page's error line sits behind the backdrop). */
  error?: string;
}

/** A dialog that closes on its close button, on a press on the backdrop and on Escape. */
export function SpaceDialog({ title, text, onClose, children, footer, className, error }: SpaceDialogProps) {
  const titleId = `space-dialog-${title}`;
  useEscapeLayer(true, onClose);
  const dialogRef = useDialogFocus<HTMLDivElement>();
  return (
    <div className="dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className={["dialog", "space-dialog", className].filter(Boolean).join(" ")} ref={dialogRef} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <header className="dialog-head">
          <h2 id={titleId}>{title}</h2>
          <IconButton label="关闭" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </IconButton>
        </header>
        {text && <p className="dialog-text">{text}</p>}
        <div className="space-dialog-body">
          {children}
          {error && (
            <p className="message error" role="alert">
              {error}
            </p>
          )}
        </div>
        <footer className="space-dialog-actions">{footer}</footer>
      </div>
    </div>
  );
}

export interface MessageLinesProps {
  error: string;
  message: string;
}

/** The page's error line and its message line, floating over the page. */
export function MessageLines({ error, message }: MessageLinesProps) {
  return <PageMessages error={error} success={message} />;
}

export interface FigureProps {
  label: string;
  value: ReactNode;
  title?: string;
  children?: ReactNode;
}

/** One labelled figure of a page header or overview. */
export function Figure({ label, value, title, children }: FigureProps) {
  return (
    <div className="space-figure" title={title}>
      <span className="space-figure-value">{value}</span>
      <span className="space-figure-label">{label}</span>
      {children}
    </div>
  );
}
