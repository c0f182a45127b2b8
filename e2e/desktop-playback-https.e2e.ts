// The desktop host against a service behind a TLS-terminating nginx, as a
// team normally runs it: the test makes its own certificate authority and a
// certificate for 127.0.0.1, and the test host trusts that authority for
// this run only (SONWICK_TEST_CA_FILE, SONWICK_TEST_SERVER_CERT). A cloud
// song streams through the host over https and a local file is uploaded by
// the host over https; a second server whose certificate comes from an
// authority nobody trusts is refused with the host's Chinese message.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { createServer, Socket } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterEach, describe, expect, it } from "vitest";
import { inMainWindow, type PageKit } from "./support/page";
import { canRunHost, HEADLESS_AUDIO_ENV, launchHost, sineWav, type RunningHost } from "./support/host";
import { DEMO_PASSWORD, DEMO_PHONE, startService, type RunningService } from "./support/stack";

const run = promisify(execFile);
const NGINX = "/usr/sbin/nginx";

async function freePort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  await new Promise<void>((done) => server.close(() => done()));
  if (!address || typeof address === "string") throw new Error("no free port");
  return address.port;
}

/** An authority and a certificate for 127.0.0.1 signed by it, in `folder`. */
async function makeCertificates(folder: string, name: string): Promise<{ ca: string; cert: string; key: string }> {
  const ca = join(folder, `${name}-ca.pem`);
  const caKey = join(folder, `${name}-ca.key`);
  const key = join(folder, `${name}.key`);
  const csr = join(folder, `${name}.csr`);
  const cert = join(folder, `${name}.pem`);
  const extensions = join(folder, `${name}.ext`);
  await run("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", ca, "-days", "2", "-subj", `/CN=Sonwick test ${name} CA`]);
  await run("openssl", ["req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"]);
  await writeFile(extensions, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
  await run("openssl", ["x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", extensions]);
  return { ca, cert, key };
}

interface Proxy {
  process: ChildProcess;
  folder: string;
}

/** nginx in the foreground, terminating TLS on each port and passing everything on to the service. */
async function startNginx(folder: string, service: string, servers: { port: number; cert: string; key: string }[]): Promise<Proxy> {
  const upstream = new URL(service);
  const blocks = servers
    .map(
      ({ port, cert, key }) => `
    server {
      listen 127.0.0.1:${port} ssl;
      ssl_certificate ${cert};
      ssl_certificate_key ${key};
      client_max_body_size 0;
      location / {
        proxy_pass http://127.0.0.1:${upstream.port};
        proxy_http_version 1.1;
        proxy_set_header Host $host:$server_port;
        proxy_buffering off;
        proxy_request_buffering off;
      }
    }`,
    )
    .join("\n");
  const config = join(folder, "nginx.conf");
  await writeFile(
    config,
    `${process.getuid?.() === 0 ? "user root;\n" : ""}daemon off;
worker_processes 1;
pid ${join(folder, "nginx.pid")};
error_log stderr warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path ${join(folder, "body")};
  proxy_temp_path ${join(folder, "proxy")};
  fastcgi_temp_path ${join(folder, "fastcgi")};
  uwsgi_temp_path ${join(folder, "uwsgi")};
  scgi_temp_path ${join(folder, "scgi")};
${blocks}
}
`,
  );
  const child = spawn(NGINX, ["-p", folder, "-c", config, "-e", "stderr"], { stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  child.stderr?.on("data", (chunk: Buffer) => (log += chunk.toString()));
  // Ready once every port answers a connection.
  for (const { port } of servers) {
    const end = Date.now() + 10_000;
    for (;;) {
      if (child.exitCode !== null) throw new Error(`nginx ended: ${log}`);
      const open = await new Promise<boolean>((done) => {
        const socket = new Socket();
        socket.once("connect", () => {
          socket.destroy();
          done(true);
        });
        socket.once("error", () => done(false));
        socket.connect(port, "127.0.0.1");
      });
      if (open) break;
      if (Date.now() > end) throw new Error(`nginx did not listen on ${port}: ${log}`);
      await new Promise((done) => setTimeout(done, 50));
    }
  }
  return { process: child, folder };
}

interface Params {
  serviceUrl: string;
  untrustedUrl: string;
  phone: string;
  password: string;
  title: string;
  uploadPath: string;
}

/** Runs inside the main window's document, from its start. */
function httpsScript(page: PageKit, params: Params) {
  type Ipc = { label: string; fileBase: string; invoke(c: string, a: unknown): Promise<unknown> };
  const ipc = (window as unknown as { __SONWICK_IPC__: Ipc }).__SONWICK_IPC__;
  localStorage.setItem("music.baseUrl", params.serviceUrl);
  const { report, until, realClick } = page;

  const runJourney = async () => {
    await page.signIn(params);
    await until("library", () => document.querySelector(".library-page .library-song-row"));
    const audio = await until("media element", () => document.querySelector<HTMLAudioElement>(".player-bar audio"));
    const row = await until("row", () =>
      [...document.querySelectorAll<HTMLElement>(".library-song-row")].find((r) => r.textContent?.includes(params.title)),
    );
    await realClick(row, 2);
    await until("streamed song", () => audio.src.includes("/streams/") && !audio.paused && audio.currentTime > 0.3).catch((error) => {
      report("state", { src: audio.src, paused: audio.paused, error: audio.error?.code ?? null, bar: document.querySelector(".player-bar")?.textContent });
      throw error;
    });
    report("streamed", true);

    // The host's upload of a local file, as the upload pipeline sends it.
    const token = localStorage.getItem("music.accessToken") ?? "";
    const singers = (await (await fetch(`${params.serviceUrl}/api/singers?pageNum=1&pageSize=1`, { headers: { Authorization: `Bearer ${token}` } })).json()) as {
      data: { list?: { id: number }[] } | { id: number }[];
    };
    const list = Array.isArray(singers.data) ? singers.data : (singers.data.list ?? []);
    const args = {
      url: `${params.serviceUrl}/api/songs/upload`,
      token,
      file: { path: params.uploadPath, fileName: "加密上传.wav", fileSize: 0, contentType: "audio/wav" },
      parts: [],
      fields: [
        ["title", "加密上传"],
        ["singerId", String(list[0]?.id ?? 1)],
      ],
    };
    const answer = await fetch(`${ipc.fileBase}commands/upload_local_song?args=${encodeURIComponent(JSON.stringify(args))}`, {
      method: "POST",
      body: new Uint8Array(0),
    });
    const uploaded = (await answer.json()) as { ok: boolean; value?: { status: number; body: string }; error?: string };
    report("upload", uploaded.ok ? { status: uploaded.value?.status, code: JSON.parse(uploaded.value?.body ?? "{}").code } : uploaded.error);

    // A server whose authority is not trusted.
    const refused = await ipc
      .invoke("open_cloud_stream", { service: params.untrustedUrl, token, space: "1", songId: 1, version: "" })
      .then(
        () => "opened",
        (error: unknown) => String(error),
      );
    report("untrusted", refused);
    report("done", true);
  };
  const start = () => void runJourney().catch((error: unknown) => report("error", String(error)));
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
}

let service: RunningService | undefined;
let proxy: Proxy | undefined;
let host: RunningHost | undefined;
let folder: string | undefined;

afterEach(async () => {
  await host?.stop();
  if (proxy) {
    const ended = new Promise((done) => proxy?.process.once("exit", done));
    proxy.process.kill("SIGTERM");
    await ended;
  }
  await service?.stop();
  if (folder) await rm(folder, { recursive: true, force: true });
  host = undefined;
  proxy = undefined;
  service = undefined;
  folder = undefined;
});

describe.skipIf(!canRunHost)("desktop host over https", () => {
  it("streams and uploads through a TLS-terminating proxy and refuses a certificate it cannot verify", async () => {
    folder = await mkdtemp(join(tmpdir(), "sonwick-e2e-tls-"));
    const trusted = await makeCertificates(folder, "trusted");
    const other = await makeCertificates(folder, "other");
    service = await startService();
    const [port, untrustedPort] = [await freePort(), await freePort()];
    proxy = await startNginx(folder, service.url, [
      { port, cert: trusted.cert, key: trusted.key },
      { port: untrustedPort, cert: other.cert, key: other.key },
    ]);
    const uploadPath = join(folder, "加密上传.wav");
    await writeFile(uploadPath, sineWav(1));
    const params: Params = {
      serviceUrl: `https://127.0.0.1:${port}`,
      untrustedUrl: `https://127.0.0.1:${untrustedPort}`,
      phone: DEMO_PHONE,
      password: DEMO_PASSWORD,
      title: "远方",
      uploadPath,
    };
    host = await launchHost(() => inMainWindow(httpsScript, params), {
      ...HEADLESS_AUDIO_ENV,
      SONWICK_TEST_CA_FILE: trusted.ca,
      SONWICK_TEST_SERVER_CERT: trusted.cert,
    });
    await host.waitServingClicks("done", 80_000);
    const log = host.output();
    expect(host.reports.get("streamed"), log).toBe(true);
    expect(host.reports.get("upload"), log).toEqual({ status: 200, code: 200 });
    expect(host.reports.get("untrusted"), log).toBe("无法验证服务器的安全证书，请确认服务器地址正确且证书由受信任的机构签发");
  }, 120_000);
});
