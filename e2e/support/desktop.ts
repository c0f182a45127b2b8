/**
 * What a desktop test starts: the reference service and desktop hosts, each
 * launched with a main-window script (see page.ts), all ended after the test:
 *
 *   const run = desktopRun();
 *   afterEach(() => run.stop());
 *
 *   const service = await run.service();
 *   const host = await run.host(myScript, { ...demoAccount(service), more }, HEADLESS_AUDIO_ENV);
 */
import { execFileSync } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchHost, type LaunchOptions, type RunningHost } from "./host";
import { inMainWindow, type PageKit } from "./page";
import { startRelay, type Relay, type RelayOptions } from "./relay";
import { DEMO_PASSWORD, DEMO_PHONE, startService, type RunningService } from "./stack";

const repoRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));

/** The service's address and the demo account: what a script needs to sign in. */
export interface Account {
  serviceUrl: string;
  phone: string;
  password: string;
}

export function demoAccount(service: RunningService): Account {
  return { serviceUrl: service.url, phone: DEMO_PHONE, password: DEMO_PASSWORD };
}

export interface DesktopRun {
  service(): Promise<RunningService>;
  /** A relay in front of an address (see relay.ts), ended after the hosts. */
  relay(target: string, options?: RelayOptions): Promise<Relay>;
  /**
   * A host running `script` in its main window. `prepare` gets the host's
   * home first (to write files there) and may return parameters to add.
   */
  host<P>(
    script: (page: PageKit, params: P) => void | Promise<unknown>,
    params: P,
    env?: Record<string, string | undefined>,
    options?: LaunchOptions & { prepare?: (home: string) => Promise<Partial<P> | void> },
  ): Promise<RunningHost>;
  /** A generated collection of `songs` files with homes for hosts that start again on its data (see `localCollection`). */
  localCollection(songs: number): Promise<{ dir: string; env: Record<string, string> }>;
  /** Ends every host (newest first), then the services, and removes the collections. */
  stop(): Promise<void>;
}

export function desktopRun(): DesktopRun {
  let services: RunningService[] = [];
  let relays: Relay[] = [];
  let hosts: RunningHost[] = [];
  let collections: (() => Promise<void>)[] = [];
  return {
    async service() {
      const service = await startService();
      services.push(service);
      return service;
    },
    async relay(target, options) {
      const relay = await startRelay(target, options);
      relays.push(relay);
      return relay;
    },
    async host(script, params, env = {}, options = {}) {
      const host = await launchHost(
        async (home) => {
          const prepared = (await options.prepare?.(home)) ?? {};
          return inMainWindow(script, { ...params, ...prepared });
        },
        env,
        options,
      );
      hosts.push(host);
      return host;
    },
    async localCollection(songs) {
      const made = await localCollection(songs);
      collections.push(made.remove);
      return made;
    },
    async stop() {
      for (const host of hosts.reverse()) await host.stop();
      for (const relay of relays) await relay.stop();
      for (const service of services) await service.stop();
      for (const remove of collections) await remove();
      hosts = [];
      relays = [];
      services = [];
      collections = [];
    },
  };
}

/**
 * A temp folder holding a generated music collection (scripts/gen-local-collection.mjs)
 * and the data, cache and config homes for hosts that start again on the same data.
 */
export async function localCollection(songs: number): Promise<{ dir: string; env: Record<string, string>; remove(): Promise<void> }> {
  const scratch = await mkdtemp(join(tmpdir(), "sonwick-local-host-"));
  const dir = join(scratch, "music");
  execFileSync(process.execPath, [join(repoRoot, "scripts/gen-local-collection.mjs"), dir, String(songs)]);
  return {
    dir,
    env: { XDG_DATA_HOME: join(scratch, "data"), XDG_CACHE_HOME: join(scratch, "cache"), XDG_CONFIG_HOME: join(scratch, "config") },
    remove: () => rm(scratch, { recursive: true, force: true }),
  };
}
