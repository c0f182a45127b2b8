const twoDigits = (value: number) => String(value).padStart(2, "0");

/** When a song was downloaded, in local time as "2027-01-03 07:39"; "-" when unknown. */
export function formatDownloadTime(ms: number | null | undefined): string {
  if (!ms) return "-";
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return "-";
  const day = `${date.getFullYear()}-${twoDigits(date.getMonth() + 1)}-${twoDigits(date.getDate())}`;
  return `${day} ${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;
}
