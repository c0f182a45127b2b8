import { useEffect, useState, type MouseEvent, type ReactNode } from "react";
import { ChevronLeft, ChevronRight, Maximize, Minimize, Minus, X } from "lucide-react";
import { useSessionStore } from "../client";
import { isDesktop } from "../host";
import { CloseDialog } from "./close-dialog";
import { IconButton } from "../widgets";
import {
  hideToTray,
  minimizeWindow,
  quitApp,
  readCloseBehavior,
  readFullscreen,
  rememberCloseBehavior,
  setFullscreen,
  shouldStartDrag,
  startDragging,
  toggleMaximize,
  type PageId,
} from "../state";
import { SearchBox } from "./search-box";
import { UserChip } from "./user-chip";

export interface TopBarProps {
  canGoBack: boolean;
  canGoForward: boolean;
  onGoBack(): void;
  onGoForward(): void;
  onPageChange(page: PageId): void;
  /** The search box of the search pages, when it exists. */
  search?: ReactNode;
}

const stopDoubleClick = (event: MouseEvent) => event.stopPropagation();

export function TopBar({ canGoBack, canGoForward, onGoBack, onGoForward, onPageChange, search }: TopBarProps) {
  const isLoggedIn = useSessionStore((state) => state.isLoggedIn);
  const desktop = isDesktop();
  const [fullscreen, setFullscreenState] = useState(false);
  const [closeDialogOpen, setCloseDialogOpen] = useState(false);

  useEffect(() => {
    if (!desktop) return;
    let current = true;
    void readFullscreen().then((value) => current && setFullscreenState(value));
    return () => {
      current = false;
    };
  }, [desktop]);

  function onMouseDown(event: MouseEvent<HTMLElement>) {
    if (shouldStartDrag(event.nativeEvent)) startDragging();
  }

  function onClose() {
    const behavior = readCloseBehavior();
    if (behavior === "quit") void quitApp();
    else if (behavior === "minimize") minimizeWindow();
    else if (behavior === "tray") void hideToTray();
    else setCloseDialogOpen(true);
  }

  function onChoose(choice: "minimize" | "quit", remember: boolean) {
    setCloseDialogOpen(false);
    if (remember) rememberCloseBehavior(choice);
    if (choice === "quit") void quitApp();
    else minimizeWindow();
  }

  // The top bar runs its own press rules (the three areas below keep double
  // clicks to themselves), so it is not a host drag region. The close dialog
  // sits outside it, so presses in the dialog neither drag nor maximise.
  return (
    <>
      <header className="top-bar" onMouseDown={onMouseDown} onDoubleClick={() => toggleMaximize()}>
        <div className="history-buttons" onDoubleClick={stopDoubleClick}>
          <IconButton label="后退" disabled={!canGoBack} onClick={onGoBack}>
            <ChevronLeft size={18} />
          </IconButton>
          <IconButton label="前进" disabled={!canGoForward} onClick={onGoForward}>
            <ChevronRight size={18} />
          </IconButton>
        </div>
        <div className="top-search" onDoubleClick={stopDoubleClick}>
          {search ?? <SearchBox onPageChange={onPageChange} />}
        </div>
        <div className="top-actions" onDoubleClick={stopDoubleClick}>
          {isLoggedIn && <UserChip onPageChange={onPageChange} />}
          {desktop && (
            <div className="window-controls" data-no-drag>
              <IconButton label="最小化" onClick={minimizeWindow}>
                <Minus size={16} />
              </IconButton>
              <IconButton
                label={fullscreen ? "退出全屏" : "全屏"}
                onClick={() => void setFullscreen(!fullscreen).then(setFullscreenState)}
              >
                {fullscreen ? <Minimize size={15} /> : <Maximize size={15} />}
              </IconButton>
              <IconButton label="关闭" className="icon-button close" onClick={onClose}>
                <X size={16} />
              </IconButton>
            </div>
          )}
        </div>
      </header>
      {closeDialogOpen && <CloseDialog onChoose={onChoose} onDismiss={() => setCloseDialogOpen(false)} />}
    </>
  );
}
