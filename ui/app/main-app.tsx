import { useEffect } from "react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { describeError } from "../client";
import { setDefaultFileDrop } from "../host";
import { addDroppedSongs, droppedSongsText } from "../local";
import { PlayerBar } from "../playback";
import { markDocumentTheme, useShellStore, useThemeStore } from "../state";
import { NoticeLine } from "../widgets";
import { OfflineSaveNotice, OutageNotice } from "../shell";
import { PageContent } from "./page-content";
import { Sidebar, TopBar } from "../shell";

export interface MainAppProps {
  queryClient: QueryClient;
}

/** Sidebar, top bar, notice line with the current page, and the player bar. */
export function MainApp({ queryClient }: MainAppProps) {
  const page = useShellStore((state) => state.page);
  const back = useShellStore((state) => state.back);
  const forward = useShellStore((state) => state.forward);
  const notice = useShellStore((state) => state.notice);
  const collapsed = useShellStore((state) => state.sidebarCollapsed);
  const theme = useThemeStore((state) => state.theme);
  const shell = useShellStore.getState();

  useEffect(() => markDocumentTheme(theme), [theme]);
  // Audio dropped on the window (and not taken by the page shown) joins the
  // local library and plays.
  useEffect(
    () =>
      setDefaultFileDrop(
        async (entries) => {
          const count = await addDroppedSongs(entries);
          if (count > 0) useShellStore.getState().setNotice(droppedSongsText(count));
        },
        (error) => useShellStore.getState().setNotice(describeError(error)),
      ),
    [],
  );

  return (
    <QueryClientProvider client={queryClient}>
      <div className={`app-shell${collapsed ? " sidebar-collapsed" : ""}`}>
        <Sidebar
          page={page}
          collapsed={collapsed}
          theme={theme}
          onPageChange={shell.onPageChange}
          onToggleCollapsed={() => shell.setSidebarCollapsed(!collapsed)}
        />
        <div className="main-column">
          <TopBar
            canGoBack={back.length > 0}
            canGoForward={forward.length > 0}
            onGoBack={shell.onGoBack}
            onGoForward={shell.onGoForward}
            onPageChange={shell.onPageChange}
          />
          <main className="content">
            <OutageNotice />
            <OfflineSaveNotice />
            <NoticeLine notice={notice} onDismissNotice={shell.dismissNotice} />
            <div className="page-host">
              <PageContent page={page} onPageChange={shell.onPageChange} />
            </div>
          </main>
          <PlayerBar onPageChange={shell.onPageChange} />
        </div>
      </div>
    </QueryClientProvider>
  );
}
