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
import { launchHost, type LaunchOptions, type RunningHost } from "./host";
import { inMainWindow, type PageKit } from "./page";
import { DEMO_PASSWORD, DEMO_PHONE, startService, type RunningService } from "./stack";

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
  /** Ends every host (newest first), then the services. */
  stop(): Promise<void>;
}

export function desktopRun(): DesktopRun {
  let services: RunningService[] = [];
  let hosts: RunningHost[] = [];
  return {
    async service() {
      const service = await startService();
      services.push(service);
      return service;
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
    async stop() {
      for (const host of hosts.reverse()) await host.stop();
      for (const service of services) await service.stop();
      hosts = [];
      services = [];
    },
  };
}
