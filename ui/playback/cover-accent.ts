/** Colours taken from a song's cover for the immersive player's "cover" style. */

export interface CoverAccent {
  accent: string;
  accentSoft: string;
  accentGlow: string;
}

export const DEFAULT_COVER_ACCENT: CoverAccent = {
  accent: "rgba(110, 132, 178, 0.34)",
  accentSoft: "rgba(255, 255, 255, 0.14)",
  accentGlow: "rgba(8, 9, 13, 0.68)",
};

const SAMPLE_SIZE = 32;
const CACHE_LIMIT = 48;

function channel(value: number): number {
  return Math.min(255, Math.max(0, Math.round(value)));
}

function rgba([r, g, b]: readonly number[], alpha: number): string {
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

/**
 * The weighted mean colour of RGBA pixels: pixels with alpha below 32 are
 * skipped, colourful pixels weigh more, very bright and very dark ones less.
 * Throws "封面颜色为空" when no pixel counts.
 */
export function accentFromPixels(data: ArrayLike<number>): CoverAccent {
  let red = 0;
  let green = 0;
  let blue = 0;
  let total = 0;
  for (let i = 0; i + 3 < data.length; i += 4) {
    const r = data[i];
    const g = data[i + 1];
    const b = data[i + 2];
    if (data[i + 3] < 32) continue;
    const brightness = (r + g + b) / 3;
    const chroma = Math.max(r, g, b) - Math.min(r, g, b);
    let weight = Math.max(0.25, chroma / 255);
    if (brightness > 232 || brightness < 22) weight *= 0.35;
    red += weight * r;
    green += weight * g;
    blue += weight * b;
    total += weight;
  }
  if (total <= 0) throw new Error("封面颜色为空");
  const colour = [channel(red / total), channel(green / total), channel(blue / total)];
  const dark = colour.map((value) => channel(value * 0.32));
  return { accent: rgba(colour, 0.42), accentSoft: rgba(colour, 0.2), accentGlow: rgba(dark, 0.72) };
}

/** A small most-recently-used cache: a hit moves to the newest place, the oldest goes past the limit. */
export class RecentCache<T> {
  private readonly entries = new Map<string, T>();

  constructor(private readonly limit: number) {}

  get(key: string): T | undefined {
    const value = this.entries.get(key);
    if (value === undefined) return undefined;
    this.entries.delete(key);
    this.entries.set(key, value);
    return value;
  }

  set(key: string, value: T): void {
    this.entries.delete(key);
    this.entries.set(key, value);
    while (this.entries.size > this.limit) {
      const oldest = this.entries.keys().next().value as string;
      this.entries.delete(oldest);
    }
  }

  keys(): string[] {
    return [...this.entries.keys()];
  }
}

const accents = new RecentCache<CoverAccent>(CACHE_LIMIT);

function loadImage(address: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    // In-memory and inline addresses are this document's own; asking for
    // CORS there is pointless, and other addresses must allow it or the
    // canvas would be tainted.
    if (!address.startsWith("blob:") && !address.startsWith("data:")) image.crossOrigin = "anonymous";
    image.decoding = "async";
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("封面加载失败"));
    image.src = address;
  });
}

/** The cover colours of the image at the address; rejects when it cannot be read (callers keep the defaults). */
export async function extractCoverAccent(address: string): Promise<CoverAccent> {
  const cached = accents.get(address);
  if (cached) return cached;
  const image = await loadImage(address);
  const canvas = document.createElement("canvas");
  canvas.width = SAMPLE_SIZE;
  canvas.height = SAMPLE_SIZE;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) throw new Error("无法读取封面颜色");
  let pixels: Uint8ClampedArray;
  try {
    context.drawImage(image, 0, 0, SAMPLE_SIZE, SAMPLE_SIZE);
    pixels = context.getImageData(0, 0, SAMPLE_SIZE, SAMPLE_SIZE).data;
  } catch {
    throw new Error("封面取色失败");
  }
  const accent = accentFromPixels(pixels);
  accents.set(address, accent);
  return accent;
}
