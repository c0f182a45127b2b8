/** The "城市霓虹" effect: a skyline with blinking windows and light streaks below it. */
import { SOFTWARE_CANVAS } from "./immersive-frames";
import { MAX_STEP_S } from "./fish-tank";

export const BUILDING_COUNT = 18;
export const STREAK_COUNT = 24;
const HORIZON = 0.72;
const TEAL = "rgba(0, 245, 212, 0.55)";
const PINK = "rgba(255, 66, 190, 0.48)";
const BLINK_MS = 700;
const STREAK_COLOURS = ["rgba(0, 245, 212, 0.42)", "rgba(255, 66, 190, 0.34)"] as const;

/** The travel counter after dt seconds (capped at MAX_STEP_S): 22 per second while playing, 6 while paused. */
export function advanceTravel(travel: number, dtSeconds: number, playing: boolean): number {
  const dt = Math.min(MAX_STEP_S, Math.max(0, dtSeconds));
  return travel + (playing ? 22 : 6) * dt;
}

export function buildingHeight(g: number): number {
  return 28 + ((31 * g) % 58);
}

/** Whether the window strip at a row of building g is lit at time t (ms). */
export function windowLit(g: number, row: number, t: number): boolean {
  return (g + row + Math.floor(t / BLINK_MS)) % 3 !== 0;
}

export interface Streak {
  x: number;
  y: number;
  length: number;
  colour: string;
}

/** Streak k at the given travel, in a canvas of the given logical size. */
export function streakAt(k: number, travel: number, width: number, height: number): Streak {
  const horizon = height * HORIZON;
  const size = 0.5 + ((17 * k) % 100) / 70;
  const length = 28 * size;
  const span = width + length;
  const start = (((97 * k) % 997) / 997) * width;
  const x = ((((start + travel * size) % span) + span) % span) - length;
  const y = horizon + (((53 * k) % 991) / 991) * (height - horizon);
  const phase = 0.37 * k;
  return { x, y, length, colour: phase % 2 > 1 ? STREAK_COLOURS[0] : STREAK_COLOURS[1] };
}

function drawSkyline(context: CanvasRenderingContext2D, width: number, height: number, t: number): void {
  const sky = context.createLinearGradient(0, 0, width, height);
  sky.addColorStop(0, "rgba(8, 9, 24, 0.08)");
  sky.addColorStop(0.5, "rgba(18, 6, 36, 0.34)");
  sky.addColorStop(1, "rgba(3, 8, 19, 0.14)");
  context.fillStyle = sky;
  context.fillRect(0, 0, width, height);

  const horizon = height * HORIZON;
  const buildingWidth = width / BUILDING_COUNT;
  for (let g = 0; g < BUILDING_COUNT; g += 1) {
    const tall = buildingHeight(g);
    const left = g * buildingWidth;
    context.fillStyle = g % 2 === 0 ? "rgba(17, 15, 35, 0.86)" : "rgba(12, 18, 32, 0.88)";
    context.fillRect(left, horizon - tall, buildingWidth + 0.5, tall);
    context.fillStyle = g % 3 === 0 ? TEAL : PINK;
    for (let row = 0, y = horizon - tall + 8; y < horizon - 6; row += 1, y += 12) {
      if (windowLit(g, row, t)) context.fillRect(left + buildingWidth * 0.2, y, buildingWidth * 0.6, 2);
    }
  }
}

/** The sky and the buildings, drawn again only when the size changes or the windows blink. */
export interface Skyline {
  width: number;
  height: number;
  ratio: number;
  blink: number;
  canvas: HTMLCanvasElement;
}

export function skylineFor(held: Skyline | null, width: number, height: number, ratio: number, t: number): Skyline {
  const blink = Math.floor(t / BLINK_MS);
  if (held && held.width === width && held.height === height && held.ratio === ratio && held.blink === blink) return held;
  const canvas = held?.canvas ?? document.createElement("canvas");
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const context = canvas.getContext("2d", SOFTWARE_CANVAS);
  if (context) {
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    drawSkyline(context, width, height, t);
  }
  return { width, height, ratio, blink, canvas };
}

/** Draws the scene over the skyline; the context is already scaled to logical pixels. */
export function drawNeonCity(context: CanvasRenderingContext2D, skyline: Skyline, travel: number): void {
  const { width, height } = skyline;
  context.clearRect(0, 0, width, height);
  context.drawImage(skyline.canvas, 0, 0, width, height);

  context.lineWidth = 2;
  context.lineCap = "round";
  // One path per colour.
  for (const colour of STREAK_COLOURS) {
    context.strokeStyle = colour;
    context.beginPath();
    for (let k = 0; k < STREAK_COUNT; k += 1) {
      const streak = streakAt(k, travel, width, height);
      if (streak.colour !== colour) continue;
      context.moveTo(streak.x, streak.y);
      context.lineTo(streak.x + streak.length, streak.y);
    }
    context.stroke();
  }
}
