import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import "./assets/app.css";
import { markDocumentTheme, readTheme } from "./settings/theme";
import { MainApp } from "./shell/main-app";
import { DesktopLyricsSettingsView, DesktopLyricsView } from "./playback";
import { startMainApplication } from "./shell/startup";

function renderView(view: string | null): ReactNode {
  if (view === "desktop-lyrics") return <DesktopLyricsView />;
  if (view === "desktop-lyrics-settings") return <DesktopLyricsSettingsView />;
  const app = startMainApplication();
  return <MainApp queryClient={app.queryClient} />;
}

markDocumentTheme(readTheme());
const view = new URLSearchParams(window.location.search).get("view");
createRoot(document.getElementById("root")!).render(<StrictMode>{renderView(view)}</StrictMode>);
