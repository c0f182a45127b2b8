/** The 64-bar spectrum: levels from the analyser (or a synthetic ripple) and their drawing. */
import { SOFTWARE_CANVAS } from "./immersive-frames";

export const BAR_COUNT = 64;
export const FLOOR_DB = -80;

/** Levels in -80..0 from the analyser's 128 byte frequency values. */
export function levelsFromFrequencies(bins: ArrayLike<number>, out: Float32Array = new Float32Array(BAR_COUNT)): Float32Array {
  for (let i = 0; i < BAR_COUNT; i += 1) {
    const from = Math.floor(i * 2);
    const to = Math.max(from + 1, Math.floor((i + 1) * 2));
    let sum = 0;
    let count = 0;
    for (let k = from; k < to && k < bins.length; k += 1) {
      sum += bins[k];
      count += 1;
    }
    const v = count ? Math.min(1, sum / count / 255) : 0;
    out[i] = FLOOR_DB + v ** 0.7 * 80;
  }
  return out;
}

/** Levels without an analyser: a slow ripple, livelier while playing. */
export function syntheticLevels(timeMs: number, playing: boolean, out: Float32Array = new Float32Array(BAR_COUNT)): Float32Array {
  for (let i = 0; i < BAR_COUNT; i += 1) {
    const base = playing ? 0.28 + (0.18 * i) / BAR_COUNT : 0.08;
    const a = playing ? 0.24 : 0.05;
    const b = playing ? 0.13 : 0.03;
    const value = base + Math.sin(timeMs / 185 + i * 0.34) * a + Math.sin(timeMs / 72 + i * 0.88) * b;
    out[i] = FLOOR_DB + Math.min(0.95, Math.max(0.03, value)) * 80;
  }
  return out;
}

/** One display frame at 60 Hz: the smoothing moves 40 % of the way to the new level in each. */
const SMOOTHING_STEP = 1 / 60;
/** A longer gap (a busy or hidden window) smooths as if this long had passed. */
const LONGEST_SMOOTHING = 0.1;

/**
 * Moves each smoothed level towards its new level: 40 % of the way over a
 * 60 Hz frame, as far over any other time between drawings (three frames'
 * worth, 78.4 %, over 1/20 s), so the bars respond alike however often
 * they are drawn.
 */
export function smoothLevels(smoothed: Float32Array, levels: ArrayLike<number>, seconds = SMOOTHING_STEP): Float32Array {
  const steps = Math.min(LONGEST_SMOOTHING, Math.max(0, seconds)) / SMOOTHING_STEP;
  const share = 1 - 0.6 ** steps;
  for (let i = 0; i < smoothed.length; i += 1) smoothed[i] += (levels[i] - smoothed[i]) * share;
  return smoothed;
}

export function newSmoothedLevels(): Float32Array {
  return new Float32Array(BAR_COUNT).fill(FLOOR_DB);
}

export interface BarGeometry {
  x: number;
  y: number;
  width: number;
  height: number;
  /** Normalised level 0..1. */
  level: number;
}

/** Where bar i stands on a canvas of the given device-pixel size. */
export function barGeometry(index: number, level: number, width: number, height: number, ratio: number): BarGeometry {
  const barWidth = width / BAR_COUNT;
  const baseLine = height - 8 * ratio;
  const tallest = (baseLine - 4 * ratio) * 0.55;
  const normalised = Math.min(1, Math.max(0, (level + 80) / 80));
  const barHeight = Math.max(2 * ratio, normalised * tallest);
  return {
    x: index * barWidth + ratio,
    y: baseLine - barHeight,
    width: Math.max(ratio, barWidth - 2 * ratio),
    height: barHeight,
    level: normalised,
  };
}

function roundedBar(context: CanvasRenderingContext2D, bar: BarGeometry, radius: number): void {
  const r = Math.min(radius, bar.width / 2, bar.height / 2);
  context.moveTo(bar.x + r, bar.y);
  context.arcTo(bar.x + bar.width, bar.y, bar.x + bar.width, bar.y + bar.height, r);
  context.arcTo(bar.x + bar.width, bar.y + bar.height, bar.x, bar.y + bar.height, r);
  context.arcTo(bar.x, bar.y + bar.height, bar.x, bar.y, r);
  context.arcTo(bar.x, bar.y, bar.x + bar.width, bar.y, r);
  context.closePath();
}

/** The largest glow radius, device pixels per unit of ratio. */
const GLOW_RADIUS = (1.5 + 3) * 1.5;

/**
 * What stays the same from frame to frame at one canvas size: the bars' one
 * gradient (green at the base line to blue at the tallest bar's top) and the
 * glow dot, drawn once and scaled to each bar's level.
 */
export interface SpectrumPaint {
  width: number;
  height: number;
  ratio: number;
  fill: CanvasGradient;
  glow: CanvasImageSource;
  glowSize: number;
  /** The top of what the last drawing left on the canvas, device pixels (0: anything may be there). */
  drawnTop: number;
}

function makeSpectrumPaint(context: CanvasRenderingContext2D, width: number, height: number, ratio: number): SpectrumPaint {
  const baseLine = height - 8 * ratio;
  const tallest = (baseLine - 4 * ratio) * 0.55;
  const fill = context.createLinearGradient(0, baseLine, 0, baseLine - tallest);
  fill.addColorStop(0, "#34db77");
  fill.addColorStop(1, "#3498db");
  const glowSize = Math.ceil(GLOW_RADIUS * ratio * 2);
  const sprite = document.createElement("canvas");
  sprite.width = glowSize;
  sprite.height = glowSize;
  const dot = sprite.getContext("2d", SOFTWARE_CANVAS);
  if (dot) {
    const half = glowSize / 2;
    const glow = dot.createRadialGradient(half, half, 0, half, half, half);
    glow.addColorStop(0, "rgba(255, 255, 255, 0.8)");
    glow.addColorStop(0.5, "rgba(52, 219, 119, 0.5)");
    glow.addColorStop(1, "rgba(52, 219, 119, 0)");
    dot.fillStyle = glow;
    dot.fillRect(0, 0, glowSize, glowSize);
  }
  return { width, height, ratio, fill, glow: sprite, glowSize, drawnTop: 0 };
}

/** The paint for this size: the one given when it still fits, else a new one. */
export function spectrumPaintFor(
  context: CanvasRenderingContext2D,
  held: SpectrumPaint | null,
  width: number,
  height: number,
  ratio: number,
): SpectrumPaint {
  if (held && held.width === width && held.height === height && held.ratio === ratio) return held;
  return makeSpectrumPaint(context, width, height, ratio);
}

function glowRadius(bar: BarGeometry, ratio: number): number {
  return (1.5 + bar.level * 3) * ratio * 1.5;
}

/**
 * The top of the band the bars of these levels cover with their glow dots,
 * device pixels: nothing above it changes from one drawing to the next.
 */
export function spectrumTop(levels: ArrayLike<number>, width: number, height: number, ratio: number): number {
  let top = height;
  for (let i = 0; i < BAR_COUNT; i += 1) {
    const bar = barGeometry(i, levels[i], width, height, ratio);
    top = Math.min(top, bar.y - glowRadius(bar, ratio));
  }
  return Math.max(0, Math.floor(top) - 1);
}

/**
 * Draws the bars (one path, one fill) and their glow dots; sizes are device
 * pixels. Only the band under the taller of this drawing's and the last
 * one's bars is cleared and drawn: the engine repaints the part of the
 * window under what changed on the canvas, and the bars seldom reach the top.
 */
export function drawSpectrum(context: CanvasRenderingContext2D, levels: ArrayLike<number>, paint: SpectrumPaint): void {
  const { width, height, ratio } = paint;
  const top = spectrumTop(levels, width, height, ratio);
  const band = Math.min(top, paint.drawnTop);
  paint.drawnTop = top;
  context.clearRect(0, band, width, height - band);
  context.fillStyle = paint.fill;
  context.beginPath();
  for (let i = 0; i < BAR_COUNT; i += 1) roundedBar(context, barGeometry(i, levels[i], width, height, ratio), 3 * ratio);
  context.fill();
  for (let i = 0; i < BAR_COUNT; i += 1) {
    const bar = barGeometry(i, levels[i], width, height, ratio);
    const radius = glowRadius(bar, ratio);
    const cx = bar.x + bar.width / 2;
    context.drawImage(paint.glow, cx - radius, bar.y - radius, radius * 2, radius * 2);
  }
}
