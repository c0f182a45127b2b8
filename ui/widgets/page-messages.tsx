import { X } from "lucide-react";
import { IconButton } from "./icon-button";

export interface PageMessagesProps {
  success?: string;
  error?: string;
  /** Given, the success line has its close button "关闭提示". */
  onDismissSuccess?(): void;
  /** How the success line is coloured: the accent (default), a plain success, or a warning. */
  tone?: "info" | "success" | "warning";
}

/**
 * A page's success and error lines, floating over the top of the page: the
 * holder is always there and takes no height, so a line that appears or goes
 * never moves the rows under the pointer.
 */
export function PageMessages({ success = "", error = "", onDismissSuccess, tone = "info" }: PageMessagesProps) {
  return (
    <div className="page-messages" data-testid="page-messages">
      <div className="page-messages-stack">
        {error && (
          <p className="page-message library-error" role="alert">
            {error}
          </p>
        )}
        {success && (
          <div className={tone === "info" ? "page-message library-success" : `page-message is-${tone}`} role="status">
            <span>{success}</span>
            {onDismissSuccess && (
              <IconButton label="关闭提示" onClick={onDismissSuccess}>
                <X size={14} aria-hidden="true" />
              </IconButton>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
