import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryObserver, onlineManager } from "@tanstack/react-query";
import { describeError } from "./describe-error";
import { ApiClient, setAccessToken, setBaseUrl } from "./http";
import { createQueryClient } from "./query";
import { checkServiceNow, installReachabilityWatch, isOutage, useServiceReachability } from "./service-reachability";

let serviceUp: boolean;
let fetchMock: ReturnType<typeof vi.fn>;
let stopWatch: () => void;

const healthChecks = () => fetchMock.mock.calls.filter(([url]) => String(url).endsWith("/api/health")).length;
const outage = () => isOutage(useServiceReachability.getState());

beforeEach(() => {
  serviceUp = true;
  fetchMock = vi.fn(async (url: string) => {
    if (!serviceUp) throw new TypeError("Failed to fetch");
    if (url.endsWith("/api/health")) return new Response("", { status: 401 });
    return new Response(JSON.stringify({ code: 200, data: { list: [{ id: 2 }], total: 1 } }));
  });
  vi.stubGlobal("fetch", fetchMock);
  setBaseUrl("http://svc");
  setAccessToken("t1");
  stopWatch = installReachabilityWatch();
});

afterEach(() => {
  stopWatch();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("service reachability", () => {
  it("an outage keeps a list's last data without an error, and its end reads the list again", async () => {
    const client = createQueryClient();
    client.mount();
    client.setQueryData(["cloud", "songs", 1], { list: [{ id: 1 }], total: 1 });
    serviceUp = false;
    const observer = new QueryObserver(client, {
      queryKey: ["cloud", "songs", 1],
      queryFn: ({ signal }) => ApiClient.get("/api/songs", undefined, { signal }),
    });
    const stop = observer.subscribe(() => {});
    await vi.waitFor(() => expect(observer.getCurrentResult().fetchStatus).toBe("paused"));
    expect(outage()).toBe(true);
    expect(onlineManager.isOnline()).toBe(false);
    expect(observer.getCurrentResult()).toMatchObject({ status: "success", data: { list: [{ id: 1 }] }, error: null });

    serviceUp = true;
    await checkServiceNow();
    expect(outage()).toBe(false);
    await vi.waitFor(() => expect(observer.getCurrentResult().data).toEqual({ list: [{ id: 2 }], total: 1 }));
    expect(observer.getCurrentResult().status).toBe("success");
    stop();
    client.unmount();
    client.clear();
  });

  it("a write during an outage fails at once with the connection text", async () => {
    serviceUp = false;
    await ApiClient.get("/api/songs").catch(() => undefined);
    expect(outage()).toBe(true);
    const failure = await ApiClient.post("/api/playlists", { name: "新歌单" }).catch((error: unknown) => error);
    expect(describeError(failure)).toBe("无法连接服务器，请检查服务端是否启动、服务器地址是否正确");
  });

  it("checks the service with back-off while it stays away, and an answer of any status ends the outage", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    serviceUp = false;
    await ApiClient.get("/api/songs").catch(() => undefined);
    const steps: [number, number][] = [
      [999, 0],
      [1, 1],
      [1999, 1],
      [1, 2],
      [3999, 2],
      [1, 3],
    ];
    for (const [elapse, checks] of steps) {
      await vi.advanceTimersByTimeAsync(elapse);
      expect(healthChecks()).toBe(checks);
    }
    serviceUp = true;
    await vi.advanceTimersByTimeAsync(8000);
    expect(healthChecks()).toBe(4);
    expect(outage()).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(healthChecks()).toBe(4);
  });

  it("the browser reporting itself offline is an outage until it is back", () => {
    const onLine = vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    window.dispatchEvent(new Event("offline"));
    expect(outage()).toBe(true);
    expect(onlineManager.isOnline()).toBe(false);
    onLine.mockReturnValue(true);
    window.dispatchEvent(new Event("online"));
    expect(outage()).toBe(false);
    expect(onlineManager.isOnline()).toBe(true);
    onLine.mockRestore();
  });

  it("a new service address forgets the outage of the old one", async () => {
    serviceUp = false;
    await ApiClient.get("/api/songs").catch(() => undefined);
    expect(outage()).toBe(true);
    setBaseUrl("http://other");
    expect(outage()).toBe(false);
  });
});
