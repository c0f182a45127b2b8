import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ApiClient,
  AUTH_EXPIRED_EVENT,
  DEFAULT_BASE_URL,
  SPACE_ACCESS_LOST_EVENT,
  SPACE_LIST_STALE_EVENT,
  SPACE_ROLE_STALE_EVENT,
  buildRequestUrl,
  checkServer,
  fetchBinary,
  getAccessToken,
  getBaseUrl,
  isCancelledRequest,
  normalizeBaseUrl,
  onTransportOutcome,
  setAccessToken,
  setBaseUrl,
  setRequestSpace,
  type TransportOutcome,
} from "./http";
import { describeError } from "./describe-error";
import { QueryObserver } from "@tanstack/react-query";
import { createQueryClient } from "./query";

interface Answer {
  status?: number;
  statusText?: string;
  body?: unknown;
  raw?: string;
  contentType?: string;
}

function answer({ status = 200, statusText = "", body, raw, contentType = "application/json" }: Answer): Response {
  const text = raw ?? (body === undefined ? "" : JSON.stringify(body));
  return new Response(status === 204 ? null : text, { status, statusText, headers: { "Content-Type": contentType } });
}

let fetchMock: ReturnType<typeof vi.fn>;
const events: { name: string; detail: unknown }[] = [];
const listeners = [AUTH_EXPIRED_EVENT, SPACE_ACCESS_LOST_EVENT, SPACE_ROLE_STALE_EVENT, SPACE_LIST_STALE_EVENT].map((name) => {
  const listener = (event: Event) => events.push({ name, detail: (event as CustomEvent).detail });
  return { name, listener };
});

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal("fetch", fetchMock);
  for (const { name, listener } of listeners) window.addEventListener(name, listener);
  events.length = 0;
  setBaseUrl("http://svc.test:9000");
  setAccessToken("token-1");
});

afterEach(() => {
  vi.unstubAllGlobals();
  for (const { name, listener } of listeners) window.removeEventListener(name, listener);
});

describe("normalizeBaseUrl", () => {
  it.each<[string, string]>([
    ["192.168.1.5:8080/", "http://192.168.1.5:8080"],
    ["  music.example.com  ", "http://music.example.com"],
    ["HTTPS://Music.Example.com/", "HTTPS://Music.Example.com"],
    ["http://host/base//", "http://host/base/"],
    ["   ", DEFAULT_BASE_URL],
    ["", DEFAULT_BASE_URL],
  ])("%j gives %j", (input, expected) => {
    expect(normalizeBaseUrl(input)).toBe(expected);
  });
});

describe("stored values", () => {
  it("setBaseUrl normalises and stores; setAccessToken removes the key when empty", () => {
    setBaseUrl("example.org/");
    expect(getBaseUrl()).toBe("http://example.org");
    expect(localStorage.getItem("music.baseUrl")).toBe("http://example.org");
    setAccessToken("abc");
    expect(localStorage.getItem("music.accessToken")).toBe("abc");
    setAccessToken("");
    expect(localStorage.getItem("music.accessToken")).toBeNull();
    expect(getAccessToken()).toBe("");
  });

  it("reads both values from storage when the UI layer loads, the default when missing", async () => {
    localStorage.clear();
    vi.resetModules();
    const empty = await import("./http");
    expect(empty.getBaseUrl()).toBe(DEFAULT_BASE_URL);
    expect(empty.getAccessToken()).toBe("");
    localStorage.setItem("music.baseUrl", "10.0.0.2:8080/");
    localStorage.setItem("music.accessToken", "stored");
    vi.resetModules();
    const stored = await import("./http");
    expect(stored.getBaseUrl()).toBe("http://10.0.0.2:8080");
    expect(stored.getAccessToken()).toBe("stored");
  });
});

describe("buildRequestUrl", () => {
  it.each<[string, Record<string, unknown> | undefined, string]>([
    ["/api/songs", undefined, "http://b/api/songs"],
    ["/api/songs", { keyword: "", genre: null, language: undefined }, "http://b/api/songs"],
    ["/api/songs", { pageNum: 1, pageSize: 20, keyword: "晴 天" }, "http://b/api/songs?pageNum=1&pageSize=20&keyword=%E6%99%B4+%E5%A4%A9"],
    ["/api/search/lyrics/reindex?limit=200", { extra: "x" }, "http://b/api/search/lyrics/reindex?limit=200&extra=x"],
    ["/api/x", { flag: false, zero: 0 }, "http://b/api/x?flag=false&zero=0"],
  ])("%s with %j", (path, query, expected) => {
    expect(buildRequestUrl(path, query as never, "http://b")).toBe(expected);
  });

  it("keeps a path prefix of the base URL", () => {
    expect(buildRequestUrl("/api/health", undefined, "http://h/music")).toBe("http://h/music/api/health");
  });
});

describe("request building", () => {
  it.each<[string, () => Promise<unknown>, string, string | undefined, string | undefined]>([
    ["get", () => ApiClient.get("/api/songs", { keyword: "" }), "GET", undefined, undefined],
    ["post without body", () => ApiClient.post("/api/favorites/3"), "POST", "application/json; charset=utf-8", "{}"],
    ["put with body", () => ApiClient.put("/api/songs/3", { title: "晴天" }), "PUT", "application/json; charset=utf-8", '{"title":"晴天"}'],
    ["delete", () => ApiClient.delete("/api/songs/3"), "DELETE", undefined, undefined],
  ])("%s", async (_case, call, method, contentType, body) => {
    fetchMock.mockResolvedValue(answer({ body: { code: 200, message: "ok", data: null } }));
    await call();
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url.startsWith("http://svc.test:9000/api/")).toBe(true);
    expect(init.method).toBe(method);
    const headers = init.headers as Record<string, string>;
    expect(headers["Content-Type"]).toBe(contentType);
    expect(headers.Authorization).toBe("Bearer token-1");
    expect(init.body).toBe(body);
  });

  it("upload leaves the content type to the transport", async () => {
    fetchMock.mockResolvedValue(answer({ body: { code: 200, data: 1 } }));
    const form = new FormData();
    form.append("file", new Blob(["x"]), "a.jpg");
    await ApiClient.upload("/api/singers/1/avatar", form);
    const init = fetchMock.mock.calls[0][1] as RequestInit;
    expect((init.headers as Record<string, string>)["Content-Type"]).toBeUndefined();
    expect(init.body).toBe(form);
  });

  it("sends no Authorization header without a token", async () => {
    setAccessToken("");
    fetchMock.mockResolvedValue(answer({ body: { code: 200, data: [] } }));
    await ApiClient.get("/api/songs");
    expect((fetchMock.mock.calls[0][1] as RequestInit).headers).toEqual({});
  });
});

describe("envelope and events", () => {
  it.each<{
    name: string;
    path?: string;
    token?: string;
    response: Answer;
    result?: unknown;
    error?: string;
    events: string[];
  }>([
    { name: "success data", response: { body: { code: 200, message: "", data: { id: 1 } } }, result: { id: 1 }, events: [] },
    { name: "empty body", response: { raw: "" }, result: undefined, events: [] },
    { name: "not JSON", response: { raw: "<html>", contentType: "text/html" }, result: undefined, events: [] },
    { name: "code other than 200", response: { body: { code: 400, message: "歌曲名称不能为空" } }, error: "歌曲名称不能为空", events: [] },
    { name: "code without message", response: { body: { code: 500, message: "" } }, error: "请求失败", events: [] },
    { name: "no envelope", response: { body: { message: "奇怪" } }, error: "奇怪", events: [] },
    { name: "no envelope, no message", response: { body: { ok: true } }, error: "请求失败", events: [] },
    { name: "401", response: { status: 401, statusText: "Unauthorized", body: { code: 401, message: "未登录" } }, error: "HTTP 401: 未登录", events: [AUTH_EXPIRED_EVENT] },
    { name: "403 lost space", response: { status: 403, statusText: "Forbidden", body: { code: 403, message: "无权访问该空间" } }, error: "HTTP 403: 无权访问该空间", events: [SPACE_ACCESS_LOST_EVENT] },
    { name: "403 role stale", response: { status: 403, body: { code: 403, message: "当前空间角色没有编辑权限" } }, error: "HTTP 403: 当前空间角色没有编辑权限", events: [SPACE_ROLE_STALE_EVENT] },
    { name: "200 with code 403 owner only", response: { body: { code: 403, message: "只有空间所有者可以管理成员" } }, error: "只有空间所有者可以管理成员", events: [SPACE_ROLE_STALE_EVENT] },
    { name: "200 with code 403 lost space", response: { body: { code: 403, message: "你无权访问该空间" } }, error: "你无权访问该空间", events: [SPACE_ACCESS_LOST_EVENT] },
    { name: "403 other message", response: { status: 403, body: { code: 403, message: "禁止" } }, error: "HTTP 403: 禁止", events: [] },
    { name: "404 without body", response: { status: 404, statusText: "Not Found", raw: "" }, error: "HTTP 404: Not Found", events: [] },
    { name: "auth path 403", path: "/api/auth/login", response: { status: 403, body: { code: 403, message: "无权访问该空间" } }, error: "HTTP 403: 无权访问该空间", events: [] },
    { name: "auth path 401", path: "/api/auth/login", response: { status: 401, body: { code: 401, message: "密码错误" } }, error: "HTTP 401: 密码错误", events: [] },
    { name: "empty token 403", token: "", response: { status: 403, body: { code: 403, message: "无权访问该空间" } }, error: "HTTP 403: 无权访问该空间", events: [] },
    { name: "empty token 401", token: "", response: { status: 401, raw: "" }, error: "HTTP 401: ", events: [] },
  ])("$name", async ({ path = "/api/songs", token = "token-1", response, result, error, events: expected }) => {
    setAccessToken(token);
    fetchMock.mockResolvedValue(answer(response));
    const call = ApiClient.get(path);
    if (error === undefined) await expect(call).resolves.toEqual(result);
    else await expect(call).rejects.toThrow(error);
    expect(events.map((event) => event.name)).toEqual(expected);
    for (const event of events) {
      if (event.name !== AUTH_EXPIRED_EVENT) expect(event.detail).toEqual({ path });
    }
  });

  describe("a refusal about another space than the current one", () => {
    const lost = { status: 403, body: { code: 403, message: "无权访问该空间" } };
    const owner = { status: 403, body: { code: 403, message: "只有空间所有者可以查看邀请码" } };
    afterEach(() => setRequestSpace(0));

    it.each<{ name: string; path: string; response: Answer; events: string[] }>([
      { name: "another space's activities", path: "/api/spaces/5/activities", response: lost, events: [SPACE_LIST_STALE_EVENT] },
      { name: "another space's invitations", path: "/api/spaces/5/invitations", response: owner, events: [SPACE_LIST_STALE_EVENT] },
      { name: "the current space's activities", path: "/api/spaces/1/activities", response: lost, events: [SPACE_ACCESS_LOST_EVENT] },
      { name: "a library read of the current space", path: "/api/songs", response: lost, events: [SPACE_ACCESS_LOST_EVENT] },
      { name: "the current space's invitations", path: "/api/spaces/1/invitations", response: owner, events: [SPACE_ROLE_STALE_EVENT] },
    ])("$name", async ({ path, response, events: expected }) => {
      setRequestSpace(1);
      fetchMock.mockResolvedValue(answer(response));
      await expect(ApiClient.get(path)).rejects.toThrow(/^HTTP 403: /);
      expect(events.map((event) => event.name)).toEqual(expected);
    });

    it.each<[string, string]>([
      ["/api/spaces/5/cover", SPACE_LIST_STALE_EVENT],
      ["/api/spaces/1/cover", SPACE_ACCESS_LOST_EVENT],
    ])("a refused download of %s raises %s", async (path, expected) => {
      setRequestSpace(1);
      fetchMock.mockResolvedValue(answer({ status: 403, statusText: "Forbidden", raw: "" }));
      await expect(fetchBinary(path)).rejects.toThrow("HTTP 403: Forbidden");
      expect(events.map((event) => event.name)).toEqual([expected]);
    });
  });

  it("a lost-space 403 reads as the service's message", async () => {
    fetchMock.mockResolvedValue(answer({ status: 403, body: { code: 403, message: "无权访问该空间" } }));
    const failure = await ApiClient.get("/api/songs").catch((error: unknown) => error);
    expect(describeError(failure)).toBe("无权访问该空间");
  });

  it("a 404 with the status text only reads as the generic text", async () => {
    fetchMock.mockResolvedValue(answer({ status: 404, statusText: "not found", raw: "" }));
    const failure = await ApiClient.get("/api/songs/9").catch((error: unknown) => error);
    expect(describeError(failure)).toBe("内容不存在或当前空间不可访问，请刷新列表后重试");
  });

  it("a transport failure is recognised as a connection problem", async () => {
    fetchMock.mockRejectedValue(new TypeError("Could not connect to the server."));
    const failure = await ApiClient.get("/api/songs").catch((error: unknown) => error);
    expect((failure as Error).message).toContain("Could not connect to the server.");
    expect(describeError(failure)).toBe("无法连接服务器，请检查服务端是否启动、服务器地址是否正确");
  });
});

describe("fetchBinary", () => {
  it.each<[number, string, string[]]>([
    [403, "Forbidden", [SPACE_ACCESS_LOST_EVENT]],
    [401, "Unauthorized", [AUTH_EXPIRED_EVENT]],
    [404, "Not Found", []],
  ])("status %i", async (status, statusText, expected) => {
    fetchMock.mockResolvedValue(answer({ status, statusText, body: { code: status, message: "whatever" } }));
    await expect(fetchBinary("/api/songs/1/cover")).rejects.toThrow(`HTTP ${status}: ${statusText}`);
    expect(events.map((event) => event.name)).toEqual(expected);
  });

  it("returns the bytes and content type, with only the Authorization header", async () => {
    fetchMock.mockResolvedValue(new Response(new Uint8Array([1, 2, 3]), { headers: { "Content-Type": "image/png" } }));
    const result = await fetchBinary("/api/songs/1/cover", { v: "a b" });
    expect(new Uint8Array(result.bytes)).toEqual(new Uint8Array([1, 2, 3]));
    expect(result.contentType).toBe("image/png");
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe("http://svc.test:9000/api/songs/1/cover?v=a+b");
    expect(init.headers).toEqual({ Authorization: "Bearer token-1" });
  });

  it("reports the body's progress against its announced length while it arrives", async () => {
    const pieces = [new Uint8Array([1, 2, 3, 4]), new Uint8Array([5, 6]), new Uint8Array([7, 8, 9, 10])];
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        for (const piece of pieces) controller.enqueue(piece);
        controller.close();
      },
    });
    fetchMock.mockResolvedValue(new Response(body, { headers: { "Content-Length": "10" } }));
    const seen: [number, number][] = [];
    const result = await fetchBinary("/api/songs/1/stream", undefined, { onProgress: (received, total) => seen.push([received, total]) });
    expect(new Uint8Array(result.bytes)).toEqual(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]));
    expect(seen).toEqual([[0, 10], [4, 10], [6, 10], [10, 10]]);
  });
});

describe("checkServer", () => {
  it("reports any status without the token and without changing the base URL", async () => {
    fetchMock.mockResolvedValue(answer({ status: 401, raw: "" }));
    await expect(checkServer("other.host:1/")).resolves.toEqual({ ok: false, status: 401, baseUrl: "http://other.host:1" });
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe("http://other.host:1/api/health");
    expect(init.headers).toBeUndefined();
    expect(getBaseUrl()).toBe("http://svc.test:9000");
  });

  it("fails when the address cannot be reached", async () => {
    fetchMock.mockRejectedValue(new TypeError("Failed to fetch"));
    await expect(checkServer("nowhere")).rejects.toThrow("Failed to fetch");
  });
});

describe("answers that arrive after the token changed", () => {
  function deferred() {
    let resolve!: (response: Response) => void;
    const promise = new Promise<Response>((done) => (resolve = done));
    return { promise, resolve };
  }

  it.each<{ name: string; call: () => Promise<unknown>; response: Answer; after: string; error: string }>([
    { name: "a lost-space 403 of the previous space's token", call: () => ApiClient.get("/api/songs"), response: { status: 403, body: { code: 403, message: "无权访问该空间" } }, after: "token-2", error: "HTTP 403" },
    { name: "a role 403 in the envelope of the previous token", call: () => ApiClient.put("/api/songs/1", {}), response: { body: { code: 403, message: "当前空间角色没有编辑权限" } }, after: "token-2", error: "当前空间角色没有编辑权限" },
    { name: "a 401 of the previous session after signing in again", call: () => ApiClient.get("/api/songs"), response: { status: 401, raw: "" }, after: "token-9", error: "HTTP 401" },
    { name: "a 401 after signing out", call: () => ApiClient.get("/api/songs"), response: { status: 401, raw: "" }, after: "", error: "HTTP 401" },
    { name: "an image 403 of the previous space's token", call: () => fetchBinary("/api/songs/1/cover"), response: { status: 403, statusText: "Forbidden", raw: "" }, after: "token-2", error: "HTTP 403" },
    { name: "an image 401 of the previous session", call: () => fetchBinary("/api/songs/1/cover"), response: { status: 401, raw: "" }, after: "token-9", error: "HTTP 401" },
  ])("$name raises nothing and still fails for its caller", async ({ call, response, after, error }) => {
    const late = deferred();
    fetchMock.mockReturnValue(late.promise);
    const pending = call();
    setAccessToken(after);
    late.resolve(answer(response));
    await expect(pending).rejects.toThrow(error);
    expect(events).toEqual([]);
  });

  it("an answer to the current token still raises its event", async () => {
    const late = deferred();
    fetchMock.mockReturnValue(late.promise);
    const pending = fetchBinary("/api/songs/1/cover");
    setAccessToken("token-2");
    setAccessToken("token-1");
    late.resolve(answer({ status: 403, raw: "" }));
    await expect(pending).rejects.toThrow("HTTP 403");
    expect(events.map((event) => event.name)).toEqual([SPACE_ACCESS_LOST_EVENT]);
  });
});

describe("cancelling a request", () => {
  function abortable(_url: string, init: RequestInit): Promise<Response> {
    return new Promise((_resolve, reject) => {
      init.signal?.addEventListener("abort", () => reject(new DOMException("The operation was aborted.", "AbortError")));
    });
  }

  it("tells its listeners whether the service answered; a cancelled request tells nothing", async () => {
    const seen: TransportOutcome[] = [];
    const stop = onTransportOutcome((outcome) => seen.push(outcome));
    fetchMock.mockResolvedValueOnce(answer({ status: 500, raw: "" }));
    await ApiClient.get("/api/songs").catch(() => undefined);
    fetchMock.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    await ApiClient.post("/api/favorites/1").catch(() => undefined);
    fetchMock.mockImplementationOnce(abortable);
    const controller = new AbortController();
    const cancelled = ApiClient.get("/api/songs", undefined, { signal: controller.signal }).catch(() => undefined);
    controller.abort();
    await cancelled;
    stop();
    expect(seen).toEqual(["answered", "unreachable"]);
  });

  it.each<[string, (signal: AbortSignal) => Promise<unknown>]>([
    ["get", (signal) => ApiClient.get("/api/songs", undefined, { signal })],
    ["post", (signal) => ApiClient.post("/api/playlists", { name: "歌单" }, { signal })],
    ["upload", (signal) => ApiClient.upload("/api/songs/upload", new FormData(), { signal })],
    ["fetchBinary", (signal) => fetchBinary("/api/songs/1/stream", undefined, { signal })],
  ])("%s hands the signal to the transport and ends as a cancellation, not a connection error", async (_case, call) => {
    fetchMock.mockImplementation(abortable);
    const controller = new AbortController();
    const pending = call(controller.signal);
    controller.abort();
    const failure = await pending.catch((error: unknown) => error);
    expect((fetchMock.mock.calls[0][1] as RequestInit).signal).toBe(controller.signal);
    expect(isCancelledRequest(failure)).toBe(true);
    expect(String((failure as Error).message)).not.toContain("network error");
    expect(events).toEqual([]);
  });

  it("the query cache's signal reaches the request; a read whose page left is cancelled without an error", async () => {
    fetchMock.mockImplementation(abortable);
    const client = createQueryClient();
    const observer = new QueryObserver(client, {
      queryKey: ["cloud", "songs", 1],
      queryFn: ({ signal }) => ApiClient.get("/api/songs", undefined, { signal }),
    });
    const unsubscribe = observer.subscribe(() => {});
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(1));
    const { signal } = fetchMock.mock.calls[0][1] as RequestInit;
    unsubscribe();
    await vi.waitFor(() => expect(signal?.aborted).toBe(true));
    const state = client.getQueryState(["cloud", "songs", 1]);
    expect(state?.status).not.toBe("error");
    expect(state?.error ?? null).toBeNull();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    client.clear();
  });
});
