// What the build stamps into the page: the package version and the day it
// was built (SOURCE_DATE_EPOCH when set, so a rebuild of a release matches).
import { readFileSync } from "node:fs";

export function buildInfo(packageJson: string): { version: string; date: string } {
  const { version } = JSON.parse(readFileSync(packageJson, "utf8")) as { version: string };
  const epoch = Number(process.env.SOURCE_DATE_EPOCH);
  const built = Number.isFinite(epoch) && epoch > 0 ? new Date(epoch * 1000) : new Date();
  return { version, date: built.toISOString().slice(0, 10) };
}

export function buildDefines(packageJson: string): Record<string, string> {
  const info = buildInfo(packageJson);
  return { __APP_VERSION__: JSON.stringify(info.version), __BUILD_DATE__: JSON.stringify(info.date) };
}
