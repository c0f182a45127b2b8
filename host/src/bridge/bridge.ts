// Injected by the desktop host into its own documents before any of the
// page's scripts run (top frame only). Defines the desktop marker and the
// page's end of the command bridge: an invocation {id, command, args} goes to
// the host as one script message, whose reply is the answer
// {id, ok, value | error}. Also gives drag regions their title-bar behaviour.
//
// The host replaces the three literals below with the window's label, the
// base address of local files and the document's secret.

interface Answer {
  id: number | null;
  ok: boolean;
  value?: unknown;
  error?: string;
}

interface HostEvent {
  event: string;
  payload: unknown;
  source: string | null;
}

interface CloseRequest {
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

type CloseHandler = (request: CloseRequest) => void | Promise<void>;

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface BridgeWindow {
  __SONWICK_DESKTOP__?: boolean;
  __SONWICK_IPC__?: unknown;
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
}

(() => {
  const WINDOW_LABEL: string = "__SONWICK_WINDOW_LABEL__";
  const FILE_BASE: string = "__SONWICK_FILE_BASE__";
  // This document's own secret: every frame of the window can post to the
  // host, and the host answers only messages that carry it. Kept in this
  // closure, never on the page's objects.
  const SEAL: string = "__SONWICK_BRIDGE_SEAL__";
  const CLOSE_REQUESTED = "sonwick://close-requested";
  const host = window as unknown as BridgeWindow;
  const channel = host.webkit?.messageHandlers?.sonwick;
  if (!channel) return;

  // Documents know their window before their first paint (a see-through
  // window must never paint an opaque page background): <html data-window>.
  const markWindow = () => document.documentElement?.setAttribute("data-window", WINDOW_LABEL);
  if (document.documentElement) markWindow();
  else document.addEventListener("readystatechange", markWindow, { once: true });

  let nextId = 1;

  async function invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    const id = nextId++;
    const reply = await channel!.postMessage(JSON.stringify({ id, command, args, seal: SEAL }));
    const answer = JSON.parse(String(reply)) as Answer;
    if (answer.ok) return answer.value ?? null;
    throw answer.error ?? "unknown error";
  }

  // Events. The host knows which events this document listens for and keeps
  // them for the one `event:next` invocation that is always open.
  const handlers = new Map<string, Set<(event: HostEvent) => void>>();
  let receiving = false;

  async function receive(): Promise<void> {
    if (receiving) return;
    receiving = true;
    for (;;) {
      let events: HostEvent[];
      try {
        events = (await invoke("event:next")) as HostEvent[];
      } catch {
        receiving = false;
        return;
      }
      for (const event of events) {
        for (const handler of [...(handlers.get(event.event) ?? [])]) {
          try {
            handler(event);
          } catch (error) {
            console.error(error);
          }
        }
      }
    }
  }

  function listen(event: string, handler: (event: HostEvent) => void): () => void {
    let set = handlers.get(event);
    if (!set) {
      set = new Set();
      handlers.set(event, set);
      void invoke("event:listen", { event }).catch(() => {});
    }
    set.add(handler);
    void receive();
    return () => {
      const current = handlers.get(event);
      if (!current || !current.delete(handler) || current.size > 0) return;
      handlers.delete(event);
      void invoke("event:unlisten", { event }).catch(() => {});
    };
  }

  // A close request runs every handler; the window then closes unless one of
  // them prevented it.
  const closeHandlers = new Set<CloseHandler>();
  let stopCloseListening: (() => void) | null = null;
  let closing = false;

  async function closeRequested(): Promise<void> {
    // A second request while the handlers still run changes nothing.
    if (closing) return;
    closing = true;
    let prevented = false;
    const request: CloseRequest = {
      preventDefault: () => {
        prevented = true;
      },
      get defaultPrevented() {
        return prevented;
      },
    };
    for (const handler of [...closeHandlers]) {
      try {
        await handler(request);
      } catch (error) {
        console.error(error);
      }
    }
    closing = false;
    if (!prevented) await invoke("window:destroy");
  }

  function onCloseRequested(handler: CloseHandler): () => void {
    closeHandlers.add(handler);
    if (!stopCloseListening) stopCloseListening = listen(CLOSE_REQUESTED, () => void closeRequested());
    return () => {
      closeHandlers.delete(handler);
      if (closeHandlers.size === 0 && stopCloseListening) {
        stopCloseListening();
        stopCloseListening = null;
      }
    };
  }

  // Drag regions: a primary press on an element marked data-drag-region (and
  // not on a control inside it) drags the window; a double press toggles
  // maximise.
  const CONTROLS = "button, input, select, textarea, a, [contenteditable=''], [contenteditable='true']";
  window.addEventListener(
    "mousedown",
    (event) => {
      if (event.button !== 0 || !(event.target instanceof Element)) return;
      const region = event.target.closest("[data-drag-region]");
      if (!region) return;
      const control = event.target.closest(CONTROLS);
      if (control && region.contains(control)) return;
      event.preventDefault();
      const operation = event.detail === 2 ? "window:internal_toggle_maximize" : "window:start_dragging";
      void invoke(operation).catch(() => {});
    },
    true,
  );

  Object.defineProperty(window, "__SONWICK_IPC__", {
    value: Object.freeze({ label: WINDOW_LABEL, fileBase: FILE_BASE, invoke, listen, onCloseRequested }),
    enumerable: false,
  });
  Object.defineProperty(window, "__SONWICK_DESKTOP__", { value: true, enumerable: false });
})();
