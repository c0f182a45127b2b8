// The duration of a file the tag reader could not time, from the web view's
// media element: metadata only, five seconds at most, whole seconds.
import { convertFileSrc } from "../host";
import type { TagSource } from "./upload-types";

export const PROBE_LIMIT_MS = 5000;

export function probeDuration(source: TagSource, desktop: boolean): Promise<number | undefined> {
  let address = "";
  let owned = false;
  if (source.browserFile) {
    address = URL.createObjectURL(source.browserFile);
    owned = true;
  } else if (desktop) {
    address = convertFileSrc(source.filePath);
  } else {
    return Promise.resolve(undefined);
  }
  return new Promise((resolve) => {
    const audio = new Audio();
    let timer = 0;
    const finish = (value: number | undefined) => {
      window.clearTimeout(timer);
      audio.onloadedmetadata = null;
      audio.onerror = null;
      audio.removeAttribute("src");
      audio.load();
      if (owned) URL.revokeObjectURL(address);
      resolve(value);
    };
    timer = window.setTimeout(() => finish(undefined), PROBE_LIMIT_MS);
    audio.preload = "metadata";
    audio.onloadedmetadata = () => {
      const seconds = audio.duration;
      finish(Number.isFinite(seconds) && seconds > 0 ? Math.round(seconds) : undefined);
    };
    audio.onerror = () => finish(undefined);
    audio.src = address;
  });
}
