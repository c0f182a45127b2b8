import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./assets/app.css";

function App() {
  return <main className="boot">Sonwick</main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
