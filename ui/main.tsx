import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import "./assets/app.css";
import { installPageZoom, markDocumentTheme, readTheme } from "./state";
import { MainApp, startMainApplication } from "./app";
import { DesktopLyricsSettingsView, DesktopLyricsView, prepareLyricsDocument } from "./playback";

function renderView(view: string | null): ReactNode {
  if (view === "desktop-lyrics") return <DesktopLyricsView />;
  if (view === "desktop-lyrics-settings") return <DesktopLyricsSettingsView />;
  installPageZoom();
  const app = startMainApplication();
  return <MainApp queryClient={app.queryClient} />;
}

markDocumentTheme(readTheme());
const view = new URLSearchParams(window.location.search).get("view");
if (view === "desktop-lyrics" || view === "desktop-lyrics-settings") prepareLyricsDocument();
createRoot(document.getElementById("root")!).render(<StrictMode>{renderView(view)}</StrictMode>);
