/**
 * End-to-end stack: the reference service, the built browser preview and a
 * headless Chromium, started together and torn down together.
 *
 *   const stack = await startStack();          // fresh service data, fresh browser profile
 *   await stack.page.goto(stack.appUrl);       // music.baseUrl already points at the service
 *   await stack.signIn();                      // demo account, password sign-in
 *   ...
 *   await stack.close();                       // browser, static server, service, temp dirs
 *
 * Options: `seedDemo` (default true) creates the demo account and library.
 * Environment: SONWICK_SERVICE_BIN (default build/cmake/service/sonwick-service),
 * SONWICK_CHROMIUM (default /usr/bin/chromium). The UI must be built (npm run build).
 * Every one-time code of the service is FIXED_CODE.
 *
 * `startService({ seedDemo })` alone starts just the reference service (for the
 * desktop-host journey): `{ url, stop() }`.
 *
 * `stack.stopService()` / `stack.restartService()` take the service away and
 * bring it back on the same address with the same data (outage journeys).
 */
import { spawn, type ChildProcess } from "node:child_process";
import { createServer, type Server } from "node:http";
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Page } from "playwright-core";

export const FIXED_CODE = "246810";
export const DEMO_PHONE = "13800000000";
export const DEMO_PASSWORD = "sonwick123";
/** A second seeded account that owns the space the demo account may only view. */
export const FRIEND_PHONE = "13800000001";

const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const uiRoot = join(repoRoot, "build/ui");

export interface StackOptions {
  seedDemo?: boolean;
}

export interface Stack {
  page: Page;
  context: BrowserContext;
  serviceUrl: string;
  appUrl: string;
  /** Signs in with a password through the sign-in page (demo account by default) and waits for the shell. */
  signIn(phone?: string, password?: string): Promise<void>;
  /** Stops the service and waits until it has exited. */
  stopService(): Promise<void>;
  /** Starts the service again on the same address with the data it had. */
  restartService(): Promise<void>;
  close(): Promise<void>;
}

function serviceBinary(): string {
  return resolve(repoRoot, process.env.SONWICK_SERVICE_BIN ?? "build/cmake/service/sonwick-service");
}

async function spawnService(dataDir: string, seedDemo: boolean, port = 0): Promise<{ process: ChildProcess; url: string }> {
  const args = ["--listen", "127.0.0.1", "--port", String(port), "--data", dataDir, "--fixed-code", FIXED_CODE];
  if (seedDemo) args.push("--seed-demo");
  const child = spawn(serviceBinary(), args, { stdio: ["ignore", "pipe", "pipe"] });
  const url = await new Promise<string>((resolveUrl, reject) => {
    let output = "";
    const timer = setTimeout(() => reject(new Error(`service did not start:\n${output}`)), 30_000);
    const onData = (chunk: Buffer) => {
      output += chunk.toString();
      const match = /listening on (http:\/\/\S+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolveUrl(match[1]);
      }
    };
    child.stdout?.on("data", onData);
    child.stderr?.on("data", (chunk: Buffer) => (output += chunk.toString()));
    child.on("error", (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`service exited with ${code}:\n${output}`));
    });
  });
  return { process: child, url };
}

export interface RunningService {
  url: string;
  stop(): Promise<void>;
}

/** The reference service alone, on a free port with a fresh data folder. */
export async function startService(options: StackOptions = {}): Promise<RunningService> {
  const dataDir = await mkdtemp(join(tmpdir(), "sonwick-e2e-data-"));
  try {
    const service = await spawnService(dataDir, options.seedDemo ?? true);
    return {
      url: service.url,
      async stop() {
        service.process.kill("SIGTERM");
        await rm(dataDir, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await rm(dataDir, { recursive: true, force: true });
    throw error;
  }
}

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
  ".riv": "application/octet-stream",
  ".wasm": "application/wasm",
};

async function startStaticServer(): Promise<{ server: Server; url: string }> {
  await stat(join(uiRoot, "index.html"));
  const server = createServer((request, response) => {
    void (async () => {
      const pathname = decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname);
      const relative = normalize(pathname === "/" ? "/index.html" : pathname).replace(/^([/\\])+/, "");
      const file = join(uiRoot, relative);
      if (!file.startsWith(uiRoot)) {
        response.writeHead(403).end();
        return;
      }
      try {
        const body = await readFile(file);
        response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
      } catch {
        response.writeHead(404).end();
      }
    })();
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("static server has no port");
  return { server, url: `http://127.0.0.1:${address.port}/` };
}

export async function startStack(options: StackOptions = {}): Promise<Stack> {
  const dataDir = await mkdtemp(join(tmpdir(), "sonwick-e2e-data-"));
  const profileDir = await mkdtemp(join(tmpdir(), "sonwick-e2e-profile-"));
  const cleanups: (() => Promise<void>)[] = [];
  const close = async () => {
    for (const cleanup of cleanups.reverse()) {
      try {
        await cleanup();
      } catch {
        // keep tearing down
      }
    }
  };
  try {
    let service: { process: ChildProcess; url: string } | null = await spawnService(dataDir, options.seedDemo ?? true);
    const serviceUrl = service.url;
    const stopService = async () => {
      const running = service;
      service = null;
      if (!running || running.process.exitCode !== null || running.process.signalCode !== null) return;
      const exited = new Promise<void>((done) => running.process.once("exit", () => done()));
      running.process.kill("SIGTERM");
      await exited;
    };
    const restartService = async () => {
      await stopService();
      service = await spawnService(dataDir, false, Number(new URL(serviceUrl).port));
    };
    cleanups.push(async () => {
      await stopService();
      await rm(dataDir, { recursive: true, force: true });
    });
    const staticServer = await startStaticServer();
    cleanups.push(() => new Promise<void>((done) => staticServer.server.close(() => done())));

    const context = await chromium.launchPersistentContext(profileDir, {
      executablePath: process.env.SONWICK_CHROMIUM ?? "/usr/bin/chromium",
      headless: true,
      viewport: { width: 1200, height: 800 },
      locale: "zh-CN",
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
      ],
    });
    cleanups.push(async () => {
      await context.close();
      await rm(profileDir, { recursive: true, force: true });
    });
    await context.addInitScript((url: string) => {
      if (!localStorage.getItem("music.baseUrl")) localStorage.setItem("music.baseUrl", url);
    }, serviceUrl);
    const page = context.pages()[0] ?? (await context.newPage());

    const signIn = async (phone = DEMO_PHONE, password = DEMO_PASSWORD) => {
      await page.getByPlaceholder("请输入手机号").fill(phone);
      await page.getByPlaceholder("请输入密码").fill(password);
      await page.getByRole("button", { name: "登录", exact: true }).click();
      await page.getByTitle("用户中心").waitFor();
    };

    return { page, context, serviceUrl, appUrl: staticServer.url, signIn, stopService, restartService, close };
  } catch (error) {
    await close();
    throw error;
  }
}
