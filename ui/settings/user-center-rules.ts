/** Plain rules of the user centre: names, recent plays and play times. */
import type { RecentPlay } from "../state";

export const RECENT_PREVIEW = 8;

interface NamedProfile {
  nickname?: string | null;
  phone?: string | null;
}

/** The nickname trimmed, else the phone, else "用户". */
export function displayName(profile: NamedProfile | undefined, sessionPhone = ""): string {
  return profile?.nickname?.trim() || profile?.phone?.trim() || sessionPhone.trim() || "用户";
}

/** The first character of the name, upper-cased. */
export function avatarLetter(name: string): string {
  return (Array.from(name)[0] ?? "用").toUpperCase();
}

/**
 * Recent plays worth showing in the current space: local songs always, cloud
 * songs without a space, and cloud songs of this space; the first eight.
 */
export function visibleRecentPlays(recent: readonly RecentPlay[], currentSpaceId: number, limit = RECENT_PREVIEW): RecentPlay[] {
  return recent
    .filter((entry) => entry.song.sourceType === "local" || !entry.spaceId || entry.spaceId === currentSpaceId)
    .slice(0, limit);
}

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/** "今天 14:05" for today, else "03/07 09:30" (month/day and 24-hour time). */
export function playTimeText(playedAt: number, now: number = Date.now()): string {
  const played = new Date(playedAt);
  const today = new Date(now);
  const time = `${twoDigits(played.getHours())}:${twoDigits(played.getMinutes())}`;
  const sameDay =
    played.getFullYear() === today.getFullYear() &&
    played.getMonth() === today.getMonth() &&
    played.getDate() === today.getDate();
  if (sameDay) return `今天 ${time}`;
  return `${twoDigits(played.getMonth() + 1)}/${twoDigits(played.getDate())} ${time}`;
}

/** The figure of a count: its value with the unit, "加载中" while its data loads. */
export function figureText(value: number | undefined, unit: string, loading: boolean): string {
  if (loading) return "加载中";
  return `${value ?? 0} ${unit}`;
}

/** Percentage of the capacity bar: 0 to 100. */
export function usageWidth(percent: number | undefined): number {
  const value = Number(percent);
  if (!Number.isFinite(value) || value <= 0) return 0;
  return Math.min(100, value);
}

/** Progress of the playing song, 0 to 100. */
export function progressPercent(currentTime: number, duration: number): number {
  if (!Number.isFinite(duration) || duration <= 0 || !Number.isFinite(currentTime)) return 0;
  return Math.min(100, Math.max(0, (currentTime / duration) * 100));
}
