/**
 * HTTP client over the service's JSON envelope: base URL and access token
 * (mirrored in local storage), the five request operations of `ApiClient`,
 * binary downloads, the reachability check and the window events that tell
 * the shell about expired sessions and changed space rights.
 */

export const DEFAULT_BASE_URL = "http://127.0.0.1:8080";
export const BASE_URL_KEY = "music.baseUrl";
export const ACCESS_TOKEN_KEY = "music.accessToken";

export const AUTH_EXPIRED_EVENT = "music-auth-expired";
export const SPACE_ACCESS_LOST_EVENT = "music-space-access-lost";
export const SPACE_ROLE_STALE_EVENT = "music-space-role-stale";

export interface SpaceEventDetail {
  path: string;
}

export type QueryValue = string | number | boolean | null | undefined;
export type QueryRecord = Record<string, QueryValue>;
export type JsonBody = Record<string, unknown>;

/** Per-call options: a signal that cancels the request (the query cache passes its own). */
export interface RequestOptions {
  signal?: AbortSignal;
}

/** True for the failure of a request that was cancelled through its signal; it is not shown to the user. */
export function isCancelledRequest(error: unknown): boolean {
  return (
    (error instanceof DOMException || error instanceof Error) &&
    (error.name === "AbortError" || error.name === "CancelledError")
  );
}

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStorage(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // storage unavailable: the value still lives in memory
  }
}

export function normalizeBaseUrl(text: string | null | undefined): string {
  let value = (text ?? "").trim();
  if (!value) return DEFAULT_BASE_URL;
  if (!/^https?:\/\//i.test(value)) value = `http://${value}`;
  if (value.endsWith("/")) value = value.slice(0, -1);
  return value;
}

let baseUrl = DEFAULT_BASE_URL;
let accessToken = "";

/** Reads base URL and token from local storage, once, when the UI layer loads. */
function loadClientState(): void {
  const storedBase = readStorage(BASE_URL_KEY);
  baseUrl = storedBase ? normalizeBaseUrl(storedBase) : DEFAULT_BASE_URL;
  accessToken = readStorage(ACCESS_TOKEN_KEY) ?? "";
}
loadClientState();

export function getBaseUrl(): string {
  return baseUrl;
}

export function setBaseUrl(text: string): void {
  baseUrl = normalizeBaseUrl(text);
  writeStorage(BASE_URL_KEY, baseUrl);
}

export function getAccessToken(): string {
  return accessToken;
}

export function setAccessToken(token: string | null | undefined): void {
  accessToken = token ?? "";
  writeStorage(ACCESS_TOKEN_KEY, accessToken ? accessToken : null);
}

/** Base URL + path, plus every query entry whose value is neither absent nor empty. */
export function buildRequestUrl(path: string, query?: QueryRecord, base: string = baseUrl): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query ?? {})) {
    if (value === undefined || value === null) continue;
    const text = String(value);
    if (text === "") continue;
    params.append(key, text);
  }
  const search = params.toString();
  const url = `${base}${path}`;
  if (!search) return url;
  return `${url}${url.includes("?") ? "&" : "?"}${search}`;
}

const SPACE_ACCESS_TEXT = "无权访问该空间";
const ROLE_TEXTS = ["当前空间角色没有编辑权限", "只有空间所有者可以"];

function isSpaceAccessLost(code: unknown, message: unknown): boolean {
  return Number(code) === 403 && typeof message === "string" && message.includes(SPACE_ACCESS_TEXT);
}

function isSpaceRoleStale(code: unknown, message: unknown): boolean {
  return (
    Number(code) === 403 &&
    typeof message === "string" &&
    ROLE_TEXTS.some((text) => message.includes(text))
  );
}

/**
 * Events are decided with the token the request was sent with: none without a
 * token, none for sign-in paths, and none for an answer to a token that is no
 * longer current (a request of the previous space or session answering late).
 */
function eventsAllowed(path: string, sentToken: string): boolean {
  return sentToken !== "" && sentToken === accessToken && !path.startsWith("/api/auth/");
}

function raise(name: string, path?: string): void {
  if (typeof window === "undefined") return;
  const detail: SpaceEventDetail | undefined = path === undefined ? undefined : { path };
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

function raiseSpaceEvents(path: string, sentToken: string, code: unknown, message: unknown): void {
  if (!eventsAllowed(path, sentToken)) return;
  if (isSpaceAccessLost(code, message)) raise(SPACE_ACCESS_LOST_EVENT, path);
  else if (isSpaceRoleStale(code, message)) raise(SPACE_ROLE_STALE_EVENT, path);
}

const NETWORK_PATTERN =
  /failed to fetch|load failed|networkerror|network error|connection refused|connection reset|econnrefused|timeout/i;

/** A failure before any answer: keeps the transport's text and marks it as a network error. */
async function send(url: string, init: RequestInit): Promise<Response> {
  try {
    return await fetch(url, init);
  } catch (error) {
    if (isCancelledRequest(error) || init.signal?.aborted) throw error;
    const text = error instanceof Error ? error.message : String(error);
    throw new Error(NETWORK_PATTERN.test(text) ? text : `${text || "request failed"} (network error)`);
  }
}

function parseJson(text: string): unknown {
  if (!text) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

function fieldOf(body: unknown, field: string): unknown {
  return body !== null && typeof body === "object" ? (body as Record<string, unknown>)[field] : undefined;
}

type Method = "GET" | "POST" | "PUT" | "DELETE";

interface RequestParts extends RequestOptions {
  query?: QueryRecord;
  body?: JsonBody | FormData;
}

async function request<T>(method: Method, path: string, options: RequestParts): Promise<T> {
  const headers: Record<string, string> = {};
  let body: BodyInit | undefined;
  if (options.body instanceof FormData) {
    body = options.body;
  } else if (options.body !== undefined) {
    headers["Content-Type"] = "application/json; charset=utf-8";
    body = JSON.stringify(options.body);
  }
  const sentToken = accessToken;
  if (sentToken) headers.Authorization = `Bearer ${sentToken}`;

  const init: RequestInit = { method, headers, body };
  if (options.signal) init.signal = options.signal;
  const response = await send(buildRequestUrl(path, options.query), init);
  return readEnvelope<T>(path, sentToken, { status: response.status, statusText: response.statusText, text: await response.text() });
}

export interface ServiceAnswer {
  status: number;
  statusText?: string;
  text: string;
}

/**
 * The `data` of a service answer to `path`, sent with `sentToken`; a status
 * outside 2xx or a code other than 200 rejects with the service's message
 * and raises the session and space events it calls for. Also for answers
 * that reached the page another way than its own fetch.
 */
export function readEnvelope<T>(path: string, sentToken: string, answer: ServiceAnswer): T {
  const parsed = parseJson(answer.text);
  const message = fieldOf(parsed, "message");

  if (answer.status < 200 || answer.status > 299) {
    if (answer.status === 401 && eventsAllowed(path, sentToken)) raise(AUTH_EXPIRED_EVENT);
    raiseSpaceEvents(path, sentToken, answer.status, message);
    const detail = typeof message === "string" && message !== "" ? message : (answer.statusText ?? "");
    throw new Error(`HTTP ${answer.status}: ${detail}`);
  }
  if (parsed !== undefined) {
    const code = fieldOf(parsed, "code");
    raiseSpaceEvents(path, sentToken, code, message);
    if (code !== 200) {
      throw new Error(typeof message === "string" && message !== "" ? message : "请求失败");
    }
    return fieldOf(parsed, "data") as T;
  }
  return undefined as T;
}

/** The five enveloped request operations; each resolves with the envelope's `data`. */
export const ApiClient = {
  get<T = unknown>(path: string, query?: QueryRecord, options?: RequestOptions): Promise<T> {
    return request<T>("GET", path, { ...options, query });
  },
  post<T = unknown>(path: string, body?: JsonBody, options?: RequestOptions): Promise<T> {
    return request<T>("POST", path, { ...options, body: body ?? {} });
  },
  put<T = unknown>(path: string, body?: JsonBody, options?: RequestOptions): Promise<T> {
    return request<T>("PUT", path, { ...options, body: body ?? {} });
  },
  delete<T = unknown>(path: string, query?: QueryRecord, options?: RequestOptions): Promise<T> {
    return request<T>("DELETE", path, { ...options, query });
  },
  upload<T = unknown>(path: string, form: FormData, options?: RequestOptions): Promise<T> {
    return request<T>("POST", path, { ...options, body: form });
  },
};

export interface BinaryResult {
  bytes: ArrayBuffer;
  contentType: string;
}

/**
 * The failure of a binary GET of `path` sent with `sentToken` that was
 * answered with a non-success status, also when the host fetched it: raises
 * the session event on 401 and the space event on 403 (always lost access).
 */
export function binaryFailure(path: string, sentToken: string, status: number, statusText: string): Error {
  if (eventsAllowed(path, sentToken)) {
    if (status === 401) raise(AUTH_EXPIRED_EVENT);
    else if (status === 403) raise(SPACE_ACCESS_LOST_EVENT, path);
  }
  return new Error(`HTTP ${status}: ${statusText}`);
}

/** GET of a binary resource with the bearer token; 403 always means lost space access. */
export async function fetchBinary(path: string, query?: QueryRecord, options?: RequestOptions): Promise<BinaryResult> {
  const headers: Record<string, string> = {};
  const sentToken = accessToken;
  if (sentToken) headers.Authorization = `Bearer ${sentToken}`;
  const init: RequestInit = { method: "GET", headers };
  if (options?.signal) init.signal = options.signal;
  const response = await send(buildRequestUrl(path, query), init);
  if (response.status < 200 || response.status > 299) {
    throw binaryFailure(path, sentToken, response.status, response.statusText);
  }
  return {
    bytes: await response.arrayBuffer(),
    contentType: response.headers.get("Content-Type") ?? "",
  };
}

export interface ServerCheck {
  ok: boolean;
  status: number;
  baseUrl: string;
}

/** Reachability of a candidate base URL; never touches the stored one, never sends the token. */
export async function checkServer(candidate: string): Promise<ServerCheck> {
  const normalized = normalizeBaseUrl(candidate);
  const response = await send(`${normalized}/api/health`, { method: "GET" });
  return { ok: response.ok, status: response.status, baseUrl: normalized };
}
