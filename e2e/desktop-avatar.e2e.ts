// The singer editor's avatar crop in the real desktop host (WebKitGTK): the
// crop's handle follows a real pointer drag, and the saved avatar is the
// 512-pixel JPEG the crop describes.
import { afterEach, describe, expect, it } from "vitest";
import { launchAvatarHost, type AvatarRun } from "./support/avatar-desktop";
import { demoAccount } from "./support/desktop";
import { canRunHost, type RunningHost } from "./support/host";
import { startService, type RunningService } from "./support/stack";

let host: RunningHost | undefined;
let service: RunningService | undefined;

afterEach(async () => {
  await host?.stop();
  await service?.stop();
  host = undefined;
  service = undefined;
});

describe.skipIf(!canRunHost)("singer avatar in the desktop host", () => {
  it("a real drag resizes the crop and the saved avatar is 512 pixels", async () => {
    service = await startService();
    host = await launchAvatarHost({
      ...demoAccount(service),
      width: 1600,
      height: 1200,
      runs: 1,
      pauseMs: 0,
    });
    const [run] = (await host.waitServingClicks("runs", 150_000)) as AvatarRun[];
    expect(run.cropWidth).toBeLessThan(80);
    expect(run.cropWidth).toBeGreaterThanOrEqual(10);
    expect(Math.max(...run.avatarSize)).toBe(512);
  }, 180_000);
});
