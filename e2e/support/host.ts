/**
 * The real desktop host under the test run's X display, with a script the
 * host injects into its documents (SONWICK_TEST_SCRIPT). The script reports
 * progress as "SONWICK-TEST {json}" lines on standard output:
 *
 *   const host = await launchHost(scriptSource);
 *   await host.waitFor("done");                // or throws with the host's output
 *   host.reports.get("someKey");
 *   await host.stop();                          // the host, its helpers, its temp home
 *
 * A crash and a restart on the same data: `await host.kill()` ends the host
 * with SIGKILL and keeps its home; `launchHost(next, {}, { home: host.home })`
 * starts it again there (the script file is replaced). WebKit writes local
 * storage to disk up to half a second after the page did: before ending a
 * host whose data the next one needs, wait until it is there with
 * `host.waitUntilStored({ key: (value) => ... })`.
 *
 * Environment: SONWICK_HOST_BIN (default build/cmake/host/sonwick_test_host, the host built with the test hook).
 */
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { promisify } from "node:util";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { storedItems } from "./stored";
import { fileURLToPath } from "node:url";

const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));

export const hostBinary = resolve(repoRoot, process.env.SONWICK_HOST_BIN ?? "build/cmake/host/sonwick_test_host");
export const canRunHost = Boolean(process.env.DISPLAY) && existsSync(hostBinary);

/**
 * Audio output under Xvfb: the machine has no sound server and no ALSA
 * plugin, so GStreamer's autoaudiosink (which WebKitGTK uses) finds no
 * usable sink. PULSE_SERVER points at a socket that does not exist so a
 * stray session server is never used, and GST_PLUGIN_FEATURE_RANK ranks
 * `fakeaudiosink` (gstreamer1.0-plugins-bad) first: it consumes audio in
 * real time like a sound card, so the media clock and currentTime advance
 * as they would with a speaker.
 */
export const HEADLESS_AUDIO_ENV: Record<string, string> = {
  PULSE_SERVER: "unix:/nonexistent/sonwick-no-pulse",
  GST_PLUGIN_FEATURE_RANK: "fakeaudiosink:MAX",
};

export interface RunningHost {
  /** A temp folder that lives as long as the host: the host's data, cache and config homes are inside. */
  home: string;
  /** The host's XDG data home: WebKit's local storage and IndexedDB are inside. */
  dataHome: string;
  /** The host's process id (its windows carry it). */
  pid: number;
  /** First value reported under each key. */
  reports: Map<string, unknown>;
  /** Everything the host printed so far. */
  output(): string;
  /** Waits until the key was reported and returns its value; throws on an "error" report or the deadline. */
  waitFor(key: string, ms?: number): Promise<unknown>;
  /**
   * Real pointer clicks (trusted events, a user gesture for the page) at a
   * point of the main window's page, through xdotool.
   */
  click(x: number, y: number, count?: number): Promise<void>;
  /** A real left-button drag from one point of the main window's page to another, in small steps. */
  drag(from: { x: number; y: number }, to: { x: number; y: number }): Promise<void>;
  /**
   * Waits for the key like `waitFor`, meanwhile performing the real clicks
   * the script asks for with reports "click-1", "click-2", ... of
   * {x, y, count} (page coordinates); with `to: {x, y}` the report asks for
   * a drag from x, y to there instead.
   */
  waitServingClicks(key: string, ms?: number): Promise<unknown>;
  /**
   * Waits until WebKit's local storage on disk holds, for each key, a value
   * (null when absent) that its check accepts; throws with what it last
   * found at the deadline.
   */
  waitUntilStored(checks: Record<string, (value: string | null) => boolean>, ms?: number): Promise<void>;
  stop(): Promise<void>;
  /** Waits until the host ended on its own (after `quit_app`, say) and returns its exit status; throws on the deadline. */
  exited(ms?: number): Promise<number | null>;
  /** SIGKILL to the host and its helpers, as a crash would end them; the home stays for a relaunch. */
  kill(): Promise<void>;
}

export interface LaunchOptions {
  /** The home of an earlier host (its data, cache and config) instead of a fresh one. */
  home?: string;
}

/**
 * Ends every process the launch left behind. The desktop session's helpers
 * (the session bus that D-Bus autolaunch forks, the accessibility bus
 * launcher and its bus) leave the host's process group, but they all carry
 * the host's environment, and with it its own temp home: any process whose
 * command line or environment names that folder is ended, until none is left.
 */
async function stopLeftovers(folder: string): Promise<void> {
  for (let round = 0; round < 20; round += 1) {
    let found = 0;
    for (const entry of await readdir("/proc")) {
      if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
      try {
        const [command, environment] = await Promise.all([
          readFile(`/proc/${entry}/cmdline`, "utf8"),
          readFile(`/proc/${entry}/environ`, "utf8"),
        ]);
        if (command.includes(folder) || environment.includes(folder)) {
          process.kill(Number(entry), "SIGKILL");
          found += 1;
        }
      } catch {
        // gone already, or not ours to read
      }
    }
    if (found === 0) return;
    await new Promise((done) => setTimeout(done, 50));
  }
}

/**
 * Starts the host with the script source injected into its documents.
 * `scriptSource` gets the host's home folder first and may write files there.
 */
export async function launchHost(
  scriptSource: (home: string) => string | Promise<string>,
  env: Record<string, string | undefined> = {},
  options: LaunchOptions = {},
): Promise<RunningHost> {
  const home = options.home ?? (await mkdtemp(join(tmpdir(), "sonwick-e2e-host-")));
  const script = join(home, "test-script.js");
  await writeFile(script, await scriptSource(home));

  const reports = new Map<string, unknown>();
  let output = "";
  const child: ChildProcess = spawn(hostBinary, [], {
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
    env: {
      ...process.env,
      SONWICK_TEST_SCRIPT: script,
      NO_AT_BRIDGE: "1",
      GTK_A11Y: "none",
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
      XDG_CONFIG_HOME: join(home, "config"),
      ...env,
    },
  });
  let scanned = 0;
  const collect = (chunk: Buffer) => {
    output += chunk.toString();
    const lastLineEnd = output.lastIndexOf("\n");
    if (lastLineEnd < scanned) return;
    for (const match of output.slice(scanned, lastLineEnd).matchAll(/SONWICK-TEST (\{.*\})/g)) {
      try {
        const record = JSON.parse(match[1]) as { key: string; value: unknown };
        if (!reports.has(record.key)) reports.set(record.key, record.value);
      } catch {
        // a line the console cut: ignore
      }
    }
    scanned = lastLineEnd;
  };
  child.stdout?.on("data", collect);
  child.stderr?.on("data", collect);

  const run = promisify(execFile);
  // A point of the main window's page on the screen.
  const screenPoint = async (x: number, y: number): Promise<[number, number]> => {
    const { stdout: ids } = await run("xdotool", ["search", "--sync", "--onlyvisible", "--pid", String(child.pid)]);
    const window = ids.trim().split("\n")[0];
    const { stdout: geometry } = await run("xdotool", ["getwindowgeometry", "--shell", window]);
    const value = (name: string) => Number(new RegExp(`^${name}=(-?\\d+)`, "m").exec(geometry)?.[1] ?? 0);
    return [value("X") + Math.round(x), value("Y") + Math.round(y)];
  };
  const dataHome = env.XDG_DATA_HOME ?? join(home, "data");
  return {
    home,
    dataHome,
    pid: child.pid ?? 0,
    reports,
    output: () => output,
    async waitFor(key, ms = 45_000) {
      const deadline = Date.now() + ms;
      while (!reports.has(key)) {
        if (reports.has("error")) throw new Error(`the script failed: ${String(reports.get("error"))}\n${output}`);
        if (child.exitCode !== null || child.signalCode !== null) throw new Error(`the host exited with ${child.exitCode ?? child.signalCode}\n${output}`);
        if (Date.now() > deadline) throw new Error(`no "${key}" report in time\n${output}`);
        await new Promise((done) => setTimeout(done, 100));
      }
      return reports.get(key);
    },
    async waitUntilStored(checks, ms = 30_000) {
      const deadline = Date.now() + ms;
      const keys = Object.keys(checks);
      for (;;) {
        const found = await storedItems(dataHome, keys);
        if (keys.every((key) => checks[key](found.get(key) ?? null))) return;
        if (Date.now() > deadline) {
          const seen = keys.map((key) => `${key}=${(found.get(key) ?? "null").slice(0, 200)}`).join("\n");
          throw new Error(`local storage on disk did not reach the expected values in time:\n${seen}\n${output}`);
        }
        await new Promise((done) => setTimeout(done, 100));
      }
    },
    async exited(ms = 30_000) {
      if (child.exitCode === null && child.signalCode === null) {
        let timer: ReturnType<typeof setTimeout> | undefined;
        await Promise.race([
          new Promise((done) => child.once("exit", done)),
          new Promise((_, fail) => {
            timer = setTimeout(() => fail(new Error(`the host did not end in time\n${output}`)), ms);
          }),
        ]).finally(() => clearTimeout(timer));
      }
      return child.exitCode;
    },
    async click(x, y, count = 1) {
      const [left, top] = await screenPoint(x, y);
      await run("xdotool", ["mousemove", String(left), String(top), "click", "--repeat", String(count), "--delay", "60", "1"]);
    },
    async drag(from, to) {
      const [x1, y1] = await screenPoint(from.x, from.y);
      const [x2, y2] = await screenPoint(to.x, to.y);
      await run("xdotool", ["mousemove", String(x1), String(y1), "mousedown", "1"]);
      const steps = 8;
      for (let step = 1; step <= steps; step += 1) {
        const x = Math.round(x1 + ((x2 - x1) * step) / steps);
        const y = Math.round(y1 + ((y2 - y1) * step) / steps);
        await run("xdotool", ["mousemove", String(x), String(y), "sleep", "0.03"]);
      }
      await run("xdotool", ["mouseup", "1"]);
    },
    async waitServingClicks(key, ms = 60_000) {
      const deadline = Date.now() + ms;
      for (let served = 1; !reports.has(key); ) {
        const request = reports.get(`click-${served}`) as
          | { x: number; y: number; count?: number; to?: { x: number; y: number } }
          | undefined;
        if (request) {
          if (request.to) await this.drag(request, request.to);
          else await this.click(request.x, request.y, request.count ?? 1);
          served += 1;
          continue;
        }
        await this.waitFor(key, Math.min(200, Math.max(1, deadline - Date.now()))).catch((error: unknown) => {
          if (!String(error).includes(`no "${key}" report`) || Date.now() >= deadline) throw error;
        });
      }
      return reports.get(key);
    },
    async kill() {
      if (child.exitCode === null && child.pid) {
        try {
          process.kill(-child.pid, "SIGKILL");
        } catch {
          // gone already
        }
      }
      await stopLeftovers(home);
      if (child.exitCode === null && child.signalCode === null) await new Promise((done) => child.once("exit", done));
    },
    async stop() {
      if (child.exitCode === null && child.pid) {
        try {
          process.kill(-child.pid, "SIGKILL");
        } catch {
          // gone already
        }
      }
      await stopLeftovers(home);
      await rm(home, { recursive: true, force: true });
    },
  };
}

/** A mono 16-bit PCM WAV file of a sine tone. */
export function sineWav(seconds: number, rate = 16_000, frequency = 440): Buffer {
  const samples = Math.round(seconds * rate);
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i += 1) {
    data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * frequency * i) / rate) * 12_000), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "ascii");
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVE", 8, "ascii");
  header.write("fmt ", 12, "ascii");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "ascii");
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

/** A mono WAV file that opens with `markerSeconds` of the `marker` tone and goes on in `frequency`: where its start is heard. */
export function markedWav(seconds: number, rate: number, frequency: number, marker: number, markerSeconds: number): Buffer {
  const opening = sineWav(markerSeconds, rate, marker);
  const rest = sineWav(seconds - markerSeconds, rate, frequency);
  const header = Buffer.from(rest.subarray(0, 44));
  const data = Buffer.concat([opening.subarray(44), rest.subarray(44)]);
  header.writeUInt32LE(36 + data.length, 4);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

/** A private session bus that ends with the test. */
export async function startBus(): Promise<{ address: string; stop(): void }> {
  const daemon: ChildProcess = spawn("dbus-daemon", ["--session", "--nofork", "--nopidfile", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await new Promise<string>((resolve, reject) => {
    let text = "";
    daemon.stdout?.on("data", (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes("\n")) resolve(text.trim());
    });
    daemon.once("exit", (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  return { address, stop: () => daemon.kill("SIGKILL") };
}
