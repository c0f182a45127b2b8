/** The size limit of the desktop host's audio cache of cloud songs. */

export const AUDIO_CACHE_LIMIT_KEY = "music.settings.audioCacheLimit";

const GIGABYTE = 2 ** 30;

export const AUDIO_CACHE_LIMITS = [
  { value: "1gb", label: "1 GB", bytes: GIGABYTE },
  { value: "2gb", label: "2 GB", bytes: 2 * GIGABYTE },
  { value: "5gb", label: "5 GB", bytes: 5 * GIGABYTE },
  { value: "10gb", label: "10 GB", bytes: 10 * GIGABYTE },
  { value: "unlimited", label: "不限制", bytes: Number.MAX_SAFE_INTEGER },
] as const;

export type AudioCacheLimit = (typeof AUDIO_CACHE_LIMITS)[number]["value"];

export const DEFAULT_AUDIO_CACHE_LIMIT: AudioCacheLimit = "2gb";

/** A stored text as a choice, the default when missing or unknown. */
export function parseAudioCacheLimit(raw: string | null): AudioCacheLimit {
  return AUDIO_CACHE_LIMITS.find((item) => item.value === raw)?.value ?? DEFAULT_AUDIO_CACHE_LIMIT;
}

/** The stored choice, the default when missing or unknown. */
export function readAudioCacheLimitChoice(): AudioCacheLimit {
  try {
    return parseAudioCacheLimit(localStorage.getItem(AUDIO_CACHE_LIMIT_KEY));
  } catch {
    return DEFAULT_AUDIO_CACHE_LIMIT;
  }
}

/** A choice's limit in bytes. */
export function audioCacheLimitBytes(choice: AudioCacheLimit): number {
  return AUDIO_CACHE_LIMITS.find((item) => item.value === choice)?.bytes ?? 2 * GIGABYTE;
}

/** The stored limit in bytes. */
export function readAudioCacheLimit(): number {
  return audioCacheLimitBytes(readAudioCacheLimitChoice());
}
