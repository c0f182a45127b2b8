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
/**
 * Raised when the service refuses a request about a space other than the
 * current one (a space page of another space): the current space is untouched,
 * only the list of spaces is out of date.
 */
export const SPACE_LIST_STALE_EVENT = "music-space-list-stale";

export interface SpaceEventDetail {
  path: string;
}

export type QueryValue = string | number | boolean | null | undefined;
export type QueryRecord = Record<string, QueryValue>;
export type JsonBody = Record<string, unknown>;

/** Per-call options: a signal that cancels the request (the query cache passes its own). */
export interface RequestOptions {
  signal?: AbortSignal;
  /** Binary reads: called as the body arrives, with the bytes so far and the announced length (0 when none). */
  onProgress?: (received: number, total: number) => void;
}

/** The whole body, read piece by piece so that its progress can be reported. */
async function readWithProgress(response: Response, onProgress: (received: number, total: number) => void): Promise<ArrayBuffer> {
  const total = Number(response.headers.get("Content-Length")) || 0;
  if (!response.body) return response.arrayBuffer();
  const reader = response.body.getReader();
  const pieces: Uint8Array[] = [];
  let received = 0;
  onProgress(0, total);
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    pieces.push(value);
    received += value.byteLength;
    onProgress(received, total);
  }
  const whole = new Uint8Array(received);
  let at = 0;
  for (const piece of pieces) {
    whole.set(piece, at);
    at += piece.byteLength;
  }
  return whole.buffer;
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
/** The current space the token was issued for; 0 when unknown. */
let requestSpaceId = 0;

/** Whether a request reached the service: any answer counts, only a transport failure does not. */
export type TransportOutcome = "answered" | "unreachable";
type OutcomeListener = (outcome: TransportOutcome) => void;
const outcomeListeners = new Set<OutcomeListener>();

/** Listens to the outcome of every service request; returns the removal. */
export function onTransportOutcome(listener: OutcomeListener): () => void {
  outcomeListeners.add(listener);
  return () => outcomeListeners.delete(listener);
}

function reportOutcome(outcome: TransportOutcome): void {
  for (const listener of [...outcomeListeners]) listener(outcome);
}

type BaseUrlListener = (next: string, previous: string) => void;
const baseUrlListeners = new Set<BaseUrlListener>();

/** Listens to changes of the base URL (not to setting the same address again); returns the removal. */
export function onBaseUrlChange(listener: BaseUrlListener): () => void {
  baseUrlListeners.add(listener);
  return () => baseUrlListeners.delete(listener);
}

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
  const previous = baseUrl;
  baseUrl = normalizeBaseUrl(text);
  writeStorage(BASE_URL_KEY, baseUrl);
  if (baseUrl !== previous) for (const listener of [...baseUrlListeners]) listener(baseUrl, previous);
}

export function getAccessToken(): string {
  return accessToken;
}

export function setAccessToken(token: string | null | undefined): void {
  accessToken = token ?? "";
  writeStorage(ACCESS_TOKEN_KEY, accessToken ? accessToken : null);
}

/** The current-space store tells the client which space its token stands for. */
export function setRequestSpace(spaceId: number): void {
  requestSpaceId = Number.isFinite(spaceId) && spaceId > 0 ? spaceId : 0;
}

/** What a request was sent with: the token and the current space of that moment. */
/** The token and space a request is sent with, so its answer is judged by them. */
export interface SentWith {
  token: string;
  spaceId: number;
}

export function sentNow(): SentWith {
  return { token: accessToken, spaceId: requestSpaceId };
}

const SPACE_PATH = /^\/api\/spaces\/(\d+)(?:[/?]|$)/;

/**
 * Whether a request was about the space its token stood for: paths of the
 * form `/api/spaces/{id}/…` name their own space, every other path works in
 * the current space.
 */
function aboutSentSpace(path: string, sent: SentWith): boolean {
  const match = SPACE_PATH.exec(path);
  if (!match || sent.spaceId === 0) return true;
  return Number(match[1]) === sent.spaceId;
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

/**
 * A refusal about another space than the current one leaves the current
 * space alone: the space list is refreshed instead, and the caller shows the
 * error where it happened.
 */
function raiseRefusal(name: string, path: string, sent: SentWith): void {
  if (aboutSentSpace(path, sent) && sent.spaceId === requestSpaceId) raise(name, path);
  else raise(SPACE_LIST_STALE_EVENT, path);
}

function raise(name: string, path?: string): void {
  if (typeof window === "undefined") return;
  const detail: SpaceEventDetail | undefined = path === undefined ? undefined : { path };
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

function raiseSpaceEvents(path: string, sent: SentWith, code: unknown, message: unknown): void {
  if (!eventsAllowed(path, sent.token)) return;
  if (isSpaceAccessLost(code, message)) raiseRefusal(SPACE_ACCESS_LOST_EVENT, path, sent);
  else if (isSpaceRoleStale(code, message)) raiseRefusal(SPACE_ROLE_STALE_EVENT, path, sent);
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

/** `send` to the service at the current base URL, telling the outcome listeners whether it answered. */
async function sendToService(url: string, init: RequestInit): Promise<Response> {
  let response: Response;
  try {
    response = await send(url, init);
  } catch (error) {
    if (!isCancelledRequest(error) && !init.signal?.aborted) reportOutcome("unreachable");
    throw error;
  }
  reportOutcome("answered");
  return response;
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
  const sent = sentNow();
  if (sent.token) headers.Authorization = `Bearer ${sent.token}`;

  const init: RequestInit = { method, headers, body };
  if (options.signal) init.signal = options.signal;
  const response = await sendToService(buildRequestUrl(path, options.query), init);
  return readAnswer<T>(path, sent, { status: response.status, statusText: response.statusText, text: await response.text() });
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
  return readAnswer<T>(path, { token: sentToken, spaceId: requestSpaceId }, answer);
}

function readAnswer<T>(path: string, sent: SentWith, answer: ServiceAnswer): T {
  const parsed = parseJson(answer.text);
  const message = fieldOf(parsed, "message");

  if (answer.status < 200 || answer.status > 299) {
    if (answer.status === 401 && eventsAllowed(path, sent.token)) raise(AUTH_EXPIRED_EVENT);
    raiseSpaceEvents(path, sent, answer.status, message);
    const detail = typeof message === "string" && message !== "" ? message : (answer.statusText ?? "");
    throw new Error(`HTTP ${answer.status}: ${detail}`);
  }
  if (parsed !== undefined) {
    const code = fieldOf(parsed, "code");
    raiseSpaceEvents(path, sent, code, message);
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
export function binaryFailure(path: string, sent: SentWith, status: number, statusText: string): Error {
  if (eventsAllowed(path, sent.token)) {
    if (status === 401) raise(AUTH_EXPIRED_EVENT);
    else if (status === 403) raiseRefusal(SPACE_ACCESS_LOST_EVENT, path, sent);
  }
  return new Error(`HTTP ${status}: ${statusText}`);
}

/** GET of a binary resource with the bearer token; 403 always means lost space access. */
export async function fetchBinary(path: string, query?: QueryRecord, options?: RequestOptions): Promise<BinaryResult> {
  const headers: Record<string, string> = {};
  const sent = sentNow();
  if (sent.token) headers.Authorization = `Bearer ${sent.token}`;
  const init: RequestInit = { method: "GET", headers };
  if (options?.signal) init.signal = options.signal;
  const response = await sendToService(buildRequestUrl(path, query), init);
  if (response.status < 200 || response.status > 299) {
    throw binaryFailure(path, sent, response.status, response.statusText);
  }
  return {
    bytes: options?.onProgress ? await readWithProgress(response, options.onProgress) : await response.arrayBuffer(),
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
