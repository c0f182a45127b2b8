/** The "鱼缸" effect: water, plants, stones, bubbles and four fish, in logical pixels. */
import { SOFTWARE_CANVAS } from "./immersive-frames";

/**
 * The longest step the effects take at once, s: a stalled or hidden window
 * does not make them jump. Above the 1/20 s between two drawings, so a
 * drawing that comes a frame late still moves them as far as the time says.
 */
export const MAX_STEP_S = 0.1;
/** One display frame at 60 Hz, s: the fish bob their `wave` in each. */
const BOB_FRAME_S = 1 / 60;

export interface Fish {
  x: number;
  y: number;
  direction: 1 | -1;
  speed: number;
  size: number;
  colour: string;
  glow: string;
  phase: number;
  wave: number;
}

export interface Bubble {
  x: number;
  y: number;
  radius: number;
  speed: number;
  drift: number;
  /** The x it sways around. */
  originX: number;
}

export interface FishTank {
  fish: Fish[];
  bubbles: Bubble[];
  width: number;
  height: number;
}

const FISH: readonly Omit<Fish, "x" | "y">[] = [
  { direction: 1, speed: 18, size: 17, colour: "#ffcf6e", glow: "rgba(255, 207, 110, 0.24)", phase: 0.1, wave: 0.45 },
  { direction: -1, speed: 14, size: 15, colour: "#ff7b86", glow: "rgba(255, 123, 134, 0.22)", phase: 1.8, wave: 0.35 },
  { direction: 1, speed: 24, size: 12, colour: "#6ee7ff", glow: "rgba(110, 231, 255, 0.18)", phase: 3.4, wave: 0.55 },
  { direction: -1, speed: 20, size: 11, colour: "#81f0a7", glow: "rgba(129, 240, 167, 0.18)", phase: 4.7, wave: 0.5 },
];
const FISH_START: readonly [number, number][] = [
  [0.1, 0.42],
  [0.8, 0.56],
  [0.38, 0.35],
  [0.64, 0.68],
];

/** A tank of the given logical size with every fish and bubble at its start. */
export function createFishTank(width: number, height: number): FishTank {
  const fish = FISH.map((kind, n) => ({ ...kind, x: width * FISH_START[n][0], y: height * FISH_START[n][1] }));
  const bubbles: Bubble[] = [];
  for (let n = 0; n < 12; n += 1) {
    const x = width * (0.14 + ((0.071 * n) % 0.72));
    bubbles.push({
      x,
      originX: x,
      y: height * (0.18 + ((0.13 * n) % 0.78)),
      radius: 2 + (n % 4),
      speed: 10 + 3 * (n % 5),
      drift: 6 + 3 * (n % 3),
    });
  }
  return { fish, bubbles, width, height };
}

/**
 * Advances the tank by dt seconds (capped at MAX_STEP_S) at time t (ms).
 * Fish swim at full speed while playing and at 0.28 of it while paused, bob
 * by their wave per 60 Hz frame's worth of the step, and re-enter from the
 * other side; bubbles rise only while playing.
 */
export function stepFishTank(tank: FishTank, dtSeconds: number, t: number, playing: boolean, random: () => number = Math.random): void {
  const dt = Math.min(MAX_STEP_S, Math.max(0, dtSeconds));
  const pace = playing ? 1 : 0.28;
  const { width, height } = tank;
  for (const fish of tank.fish) {
    fish.x += fish.direction * fish.speed * pace * dt;
    fish.y += Math.sin(t * 0.0015 + fish.phase) * fish.wave * pace * (dt / BOB_FRAME_S);
    const margin = fish.size * 3;
    const outRight = fish.direction === 1 && fish.x > width + margin;
    const outLeft = fish.direction === -1 && fish.x < -margin;
    if (outRight || outLeft) {
      fish.x = outRight ? -margin : width + margin;
      fish.y = height * (0.28 + random() * 0.5);
    }
  }
  for (const bubble of tank.bubbles) {
    if (playing) bubble.y -= bubble.speed * dt;
    bubble.x = bubble.originX + Math.sin(t * 0.001 + bubble.radius + bubble.originX * 0.05) * bubble.drift;
    if (bubble.y < 10) {
      bubble.originX = width * (0.1 + random() * 0.8);
      bubble.x = bubble.originX;
      bubble.y = height - 4;
    }
  }
}

/** Fits the tank to a new size, keeping every creature at the same relative place. */
export function resizeFishTank(tank: FishTank, width: number, height: number): void {
  if (tank.width === width && tank.height === height) return;
  const sx = tank.width > 0 ? width / tank.width : 1;
  const sy = tank.height > 0 ? height / tank.height : 1;
  for (const fish of tank.fish) {
    fish.x *= sx;
    fish.y *= sy;
  }
  for (const bubble of tank.bubbles) {
    bubble.x *= sx;
    bubble.originX *= sx;
    bubble.y *= sy;
  }
  tank.width = width;
  tank.height = height;
}

function drawPlants(context: CanvasRenderingContext2D, x: number, stems: number, tall: number, bottom: number, t: number): void {
  context.lineWidth = 3;
  context.lineCap = "round";
  for (let s = 0; s < stems; s += 1) {
    const baseX = x + (s - (stems - 1) / 2) * 6;
    const sway = Math.sin(t * 0.0016 + s * 1.3 + x * 0.01) * 5;
    context.strokeStyle = s % 2 ? "rgba(74, 201, 140, 0.55)" : "rgba(46, 160, 110, 0.6)";
    context.beginPath();
    context.moveTo(baseX, bottom);
    context.quadraticCurveTo(baseX - sway * 0.4, bottom - tall * 0.55, baseX + sway, bottom - tall * (0.85 + 0.05 * s));
    context.stroke();
  }
}

function drawFish(context: CanvasRenderingContext2D, fish: Fish, t: number): void {
  const tilt = Math.sin(t * 0.002 + fish.phase) * 0.08;
  const flap = Math.sin(t * 0.012 + fish.phase * 2) * 0.35;
  const length = fish.size * 1.25;
  const depth = fish.size * 0.62;
  context.save();
  context.translate(fish.x, fish.y);
  context.rotate(tilt);
  context.scale(fish.direction, 1);
  context.fillStyle = fish.glow;
  context.beginPath();
  context.ellipse(0, 0, length * 0.95, depth * 1.1, 0, 0, Math.PI * 2);
  context.fill();
  // tail
  context.fillStyle = fish.colour;
  context.beginPath();
  context.moveTo(-length * 0.55, 0);
  context.lineTo(-length * 1.05, -depth * (0.7 + flap));
  context.lineTo(-length * 1.05, depth * (0.7 - flap));
  context.closePath();
  context.fill();
  // body
  context.beginPath();
  context.ellipse(0, 0, length * 0.6, depth * 0.5, 0, 0, Math.PI * 2);
  context.fill();
  // eye
  context.fillStyle = "rgba(12, 20, 30, 0.9)";
  context.beginPath();
  context.arc(length * 0.32, -depth * 0.1, Math.max(1, fish.size * 0.08), 0, Math.PI * 2);
  context.fill();
  context.restore();
}

function drawStillWater(context: CanvasRenderingContext2D, width: number, height: number): void {
  const water = context.createLinearGradient(0, 0, 0, height);
  water.addColorStop(0, "rgba(45, 166, 224, 0.32)");
  water.addColorStop(0.52, "rgba(17, 88, 132, 0.2)");
  water.addColorStop(1, "rgba(8, 35, 55, 0.06)");
  context.fillStyle = water;
  context.fillRect(0, 0, width, height);

  // a light patch left of centre
  const light = context.createRadialGradient(width * 0.4, height * 0.18, 0, width * 0.4, height * 0.18, height * 0.6);
  light.addColorStop(0, "rgba(200, 240, 255, 0.14)");
  light.addColorStop(1, "rgba(200, 240, 255, 0)");
  context.fillStyle = light;
  context.fillRect(0, 0, width, height);

  // stones, clear of the plants
  context.fillStyle = "rgba(120, 132, 150, 0.5)";
  context.beginPath();
  context.ellipse(width * 0.3, height - 5, 22, 6, 0, 0, Math.PI * 2);
  context.ellipse(width * 0.68, height - 4, 16, 5, 0, 0, Math.PI * 2);
  context.fill();
}

/** The water, its light and the stones: what never moves, drawn once per size. */
export interface StillWater {
  width: number;
  height: number;
  ratio: number;
  canvas: HTMLCanvasElement;
}

export function stillWaterFor(held: StillWater | null, width: number, height: number, ratio: number): StillWater {
  if (held && held.width === width && held.height === height && held.ratio === ratio) return held;
  const canvas = held?.canvas ?? document.createElement("canvas");
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const context = canvas.getContext("2d", SOFTWARE_CANVAS);
  if (context) {
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    drawStillWater(context, width, height);
  }
  return { width, height, ratio, canvas };
}

/** Draws the tank over its still water; the context is already scaled to logical pixels. */
export function drawFishTank(context: CanvasRenderingContext2D, tank: FishTank, still: StillWater, t: number): void {
  const { width, height } = tank;
  context.clearRect(0, 0, width, height);
  context.drawImage(still.canvas, 0, 0, width, height);

  // the wavy surface
  context.strokeStyle = "rgba(190, 236, 255, 0.45)";
  context.lineWidth = 1.5;
  context.beginPath();
  for (let x = width * 0.08; x <= width * 0.92; x += 6) {
    const y = 15 + Math.sin(t * 0.0018 + x * 0.035) * 1.8;
    if (x === width * 0.08) context.moveTo(x, y);
    else context.lineTo(x, y);
  }
  context.stroke();

  drawPlants(context, width * 0.12, 4, 42, height - 4, t);
  drawPlants(context, width * 0.86, 3, 35, height - 4, t);

  context.strokeStyle = "rgba(220, 245, 255, 0.55)";
  context.lineWidth = 1;
  context.beginPath();
  for (const bubble of tank.bubbles) {
    context.moveTo(bubble.x + bubble.radius, bubble.y);
    context.arc(bubble.x, bubble.y, bubble.radius, 0, Math.PI * 2);
  }
  context.stroke();

  for (const fish of tank.fish) drawFish(context, fish, t);
}
