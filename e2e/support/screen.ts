/**
 * What the X display shows, read back with `xwd` (Debian's x11-apps): the
 * root window, or one window's own pixels (with their alpha when the window
 * has a 32-bit visual).
 *
 *   const shot = await screenshot();          // or screenshot(windowId)
 *   shot.pixel(10, 20);                        // { r, g, b }
 */
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { promisify } from "node:util";

const run = promisify(execFile);

export const canReadScreen = existsSync("/usr/bin/xwd");

export interface Rgb {
  r: number;
  g: number;
  b: number;
  /** 0 (nothing painted) to 255 (opaque); 255 in images of a visual without alpha. */
  a: number;
}

export interface Screenshot {
  width: number;
  height: number;
  pixel(x: number, y: number): Rgb;
}

const HEADER_FIELDS = 25;

function shiftOf(mask: number): number {
  let shift = 0;
  while (shift < 32 && ((mask >>> shift) & 1) === 0) shift += 1;
  return shift;
}

/** Reads an XWD image of a true-colour visual with 24 or 32 bits per pixel. */
export function parseXwd(data: Buffer): Screenshot {
  if (data.length < HEADER_FIELDS * 4) throw new Error("xwd: image too short");
  const field = (index: number) => data.readUInt32BE(index * 4);
  const headerSize = field(0);
  const width = field(4);
  const height = field(5);
  const byteOrder = field(7); // 0: least significant byte first
  const bitsPerPixel = field(11);
  const bytesPerLine = field(12);
  const [redMask, greenMask, blueMask] = [field(14), field(15), field(16)];
  const colours = field(19);
  const depth = field(3);
  const alphaMask = depth === 32 ? ~(redMask | greenMask | blueMask) >>> 0 : 0;
  if (bitsPerPixel !== 24 && bitsPerPixel !== 32) throw new Error(`xwd: ${bitsPerPixel} bits per pixel are not read here`);
  const start = headerSize + colours * 12;
  if (data.length < start + bytesPerLine * height) throw new Error("xwd: image data cut short");
  const channel = (value: number, mask: number) => {
    const bits = (mask >>> shiftOf(mask)).toString(2).length;
    return Math.round((((value & mask) >>> shiftOf(mask)) * 255) / (2 ** bits - 1));
  };
  return {
    width,
    height,
    pixel(x, y) {
      if (x < 0 || y < 0 || x >= width || y >= height) throw new Error(`xwd: (${x}, ${y}) lies outside the image`);
      const bytes = bitsPerPixel / 8;
      const offset = start + y * bytesPerLine + x * bytes;
      const value = byteOrder === 0 ? data.readUIntLE(offset, bytes) : data.readUIntBE(offset, bytes);
      return {
        r: channel(value, redMask),
        g: channel(value, greenMask),
        b: channel(value, blueMask),
        a: alphaMask ? channel(value, alphaMask) : 255,
      };
    },
  };
}

/** The root window as the screen shows it, or the window with this X id. */
export async function screenshot(windowId?: string): Promise<Screenshot> {
  const target = windowId ? ["-id", windowId] : ["-root"];
  const { stdout } = await run("xwd", ["-silent", ...target], { encoding: "buffer", maxBuffer: 64 * 1024 * 1024 });
  return parseXwd(stdout);
}
