/**
 * The singer avatar's crop rectangle and the arithmetic that turns it into
 * pixels. The rectangle is kept in percent of the image's width and height.
 */

export interface CropRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type CropHandle = "n" | "s" | "e" | "w" | "ne" | "nw" | "se" | "sw";
export type CropField = keyof CropRect;

export const CROP_HANDLES: readonly CropHandle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];
export const INITIAL_CROP: CropRect = { x: 10, y: 10, width: 80, height: 80 };
export const MIN_CROP = 10;
export const AVATAR_SIZE = 512;
export const AVATAR_QUALITY = 0.92;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** The rectangle kept inside the image, with width and height at least the minimum. */
export function clampCrop(rect: CropRect): CropRect {
  const width = clamp(rect.width, MIN_CROP, 100);
  const height = clamp(rect.height, MIN_CROP, 100);
  return {
    x: clamp(rect.x, 0, 100 - width),
    y: clamp(rect.y, 0, 100 - height),
    width,
    height,
  };
}

/** Dragging the whole rectangle by dx, dy percent: it stops at the image's edges. */
export function moveCrop(start: CropRect, dx: number, dy: number): CropRect {
  return {
    ...start,
    x: clamp(start.x + dx, 0, 100 - start.width),
    y: clamp(start.y + dy, 0, 100 - start.height),
  };
}

/**
 * Dragging a handle by dx, dy percent moves the edges it names. A west or north
 * edge moves the position and keeps the opposite edge where it was.
 */
export function resizeCrop(start: CropRect, handle: CropHandle, dx: number, dy: number): CropRect {
  let left = start.x;
  let top = start.y;
  let right = start.x + start.width;
  let bottom = start.y + start.height;
  if (handle.includes("w")) left = clamp(left + dx, 0, right - MIN_CROP);
  if (handle.includes("e")) right = clamp(right + dx, left + MIN_CROP, 100);
  if (handle.includes("n")) top = clamp(top + dy, 0, bottom - MIN_CROP);
  if (handle.includes("s")) bottom = clamp(bottom + dy, top + MIN_CROP, 100);
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/** The range a slider offers for one field, given the rest of the rectangle. */
export function sliderRange(rect: CropRect, field: CropField): { min: number; max: number } {
  switch (field) {
    case "x":
      return { min: 0, max: 100 - rect.width };
    case "y":
      return { min: 0, max: 100 - rect.height };
    case "width":
      return { min: MIN_CROP, max: 100 - rect.x };
    case "height":
      return { min: MIN_CROP, max: 100 - rect.y };
  }
}

/** A slider sets one field directly, within its range. */
export function setCropField(rect: CropRect, field: CropField, value: number): CropRect {
  const { min, max } = sliderRange(rect, field);
  return { ...rect, [field]: clamp(Number.isFinite(value) ? value : min, min, max) };
}

export interface PixelRect {
  sx: number;
  sy: number;
  sw: number;
  sh: number;
}

/**
 * The source rectangle in pixels of an image of the given natural size. Rounding
 * can push the far edge one pixel past the image (50 % + 50 % of 3 pixels), so
 * the size is cut back to what the image has, never below one pixel.
 */
export function sourceRect(rect: CropRect, naturalWidth: number, naturalHeight: number): PixelRect {
  const sx = Math.min(Math.round((naturalWidth * rect.x) / 100), Math.max(0, naturalWidth - 1));
  const sy = Math.min(Math.round((naturalHeight * rect.y) / 100), Math.max(0, naturalHeight - 1));
  const sw = Math.max(1, Math.min(Math.round((naturalWidth * rect.width) / 100), naturalWidth - sx));
  const sh = Math.max(1, Math.min(Math.round((naturalHeight * rect.height) / 100), naturalHeight - sy));
  return { sx, sy, sw, sh };
}

/** The output size: the longer side becomes 512 pixels, the other follows. */
export function outputSize(sw: number, sh: number, target = AVATAR_SIZE): { width: number; height: number } {
  const scale = target / Math.max(sw, sh);
  return { width: Math.max(1, Math.round(sw * scale)), height: Math.max(1, Math.round(sh * scale)) };
}

/** "{chosen file name without its extension, else avatar}-avatar.jpg". */
export function avatarFileName(chosen: string | null | undefined): string {
  const name = (chosen ?? "").replace(/\.[^.]*$/, "");
  return `${name || "avatar"}-avatar.jpg`;
}
