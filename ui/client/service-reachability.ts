/**
 * Whether the service can be reached. A request that fails before any answer,
 * or the browser reporting itself offline, starts an outage; while it lasts a
 * light health check runs with back-off, and any answer of the service ends
 * it. The query cache counts an outage as offline, so reads wait (keeping
 * their last data) instead of failing, and the pages in view read again when
 * it ends. Writes are not held back: they fail with their own error.
 */
import { onlineManager } from "@tanstack/react-query";
import { create } from "zustand";
import { checkServer, getBaseUrl, onBaseUrlChange, onTransportOutcome } from "./http";
import { retryDelay } from "./query";

export interface ReachabilityState {
  /** False from a failed request until the service answers again. */
  serviceReachable: boolean;
  /** The browser's own report (`navigator.onLine`). */
  browserOnline: boolean;
  /** A health check is on its way. */
  checking: boolean;
}

function browserReportsOnline(): boolean {
  return typeof navigator === "undefined" || navigator.onLine !== false;
}

export const useServiceReachability = create<ReachabilityState>(() => ({
  serviceReachable: true,
  browserOnline: browserReportsOnline(),
  checking: false,
}));

export function isOutage(state: ReachabilityState): boolean {
  return !state.serviceReachable || !state.browserOnline;
}

let probeTimer: ReturnType<typeof setTimeout> | undefined;
let probeAttempt = 0;
/** Raised by every new outage and check, so an answer of an earlier check decides nothing. */
let probeTicket = 0;

function stopProbing(): void {
  clearTimeout(probeTimer);
  probeTimer = undefined;
  probeTicket += 1;
  useServiceReachability.setState({ checking: false });
}

function scheduleProbe(): void {
  clearTimeout(probeTimer);
  probeTimer = setTimeout(() => void probe(), retryDelay(probeAttempt));
}

async function probe(): Promise<void> {
  probeTimer = undefined;
  const ticket = ++probeTicket;
  useServiceReachability.setState({ checking: true });
  let answered = false;
  try {
    // Any HTTP status means the service is there; only a transport failure is an outage.
    await checkServer(getBaseUrl());
    answered = true;
  } catch {
    answered = false;
  }
  if (ticket !== probeTicket) return;
  useServiceReachability.setState({ checking: false });
  if (answered) markReachable();
  else {
    probeAttempt += 1;
    if (useServiceReachability.getState().browserOnline) scheduleProbe();
  }
}

function markReachable(): void {
  if (useServiceReachability.getState().serviceReachable) return;
  stopProbing();
  probeAttempt = 0;
  useServiceReachability.setState({ serviceReachable: true });
}

function markUnreachable(): void {
  if (!useServiceReachability.getState().serviceReachable) return;
  probeAttempt = 0;
  useServiceReachability.setState({ serviceReachable: false });
  if (useServiceReachability.getState().browserOnline) scheduleProbe();
}

/** "重试": checks the service now, and restarts the back-off. */
export function checkServiceNow(): Promise<void> {
  clearTimeout(probeTimer);
  probeAttempt = 0;
  return probe();
}

/**
 * Starts following the service's reachability and hands it to the query
 * cache's online state; returns the removal.
 */
export function installReachabilityWatch(): () => void {
  const stopOutcomes = onTransportOutcome((outcome) => (outcome === "answered" ? markReachable() : markUnreachable()));
  // A new address is a new service: forget what was known about the old one.
  const stopAddress = onBaseUrlChange(() => {
    stopProbing();
    probeAttempt = 0;
    useServiceReachability.setState({ serviceReachable: true });
  });
  const onBrowser = () => {
    const browserOnline = browserReportsOnline();
    useServiceReachability.setState({ browserOnline });
    if (!browserOnline) stopProbing();
    else if (!useServiceReachability.getState().serviceReachable) void checkServiceNow();
  };
  window.addEventListener("online", onBrowser);
  window.addEventListener("offline", onBrowser);
  onlineManager.setEventListener((setOnline) => {
    setOnline(!isOutage(useServiceReachability.getState()));
    return useServiceReachability.subscribe((state) => setOnline(!isOutage(state)));
  });
  return () => {
    stopOutcomes();
    stopAddress();
    stopProbing();
    window.removeEventListener("online", onBrowser);
    window.removeEventListener("offline", onBrowser);
    onlineManager.setEventListener((setOnline) => {
      const update = () => setOnline(browserReportsOnline());
      window.addEventListener("online", update);
      window.addEventListener("offline", update);
      return () => {
        window.removeEventListener("online", update);
        window.removeEventListener("offline", update);
      };
    });
    useServiceReachability.setState({ serviceReachable: true, browserOnline: browserReportsOnline(), checking: false });
  };
}
