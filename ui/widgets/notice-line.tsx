export interface NoticeLineProps {
  notice: string;
  onDismissNotice(): void;
}

/** The one-line global notice above the page. */
export function NoticeLine({ notice, onDismissNotice }: NoticeLineProps) {
  return (
    <div className="notice-slot" aria-live="polite">
      {notice && (
        <div className="notice-line">
          <span>{notice}</span>
          <button type="button" className="icon-button small" title="关闭提示" onClick={onDismissNotice}>
            ×
          </button>
        </div>
      )}
    </div>
  );
}
