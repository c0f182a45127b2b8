import { useLayoutEffect, useRef } from "react";
import type { ResolvedImmersiveStyle } from "../state";
import { paintStill } from "./immersive-frames";

/** One layer of a style's background, as its CSS gradient would draw it. */
export type BackdropLayer =
  /** A circle centred at (x, y), fractions of the box, reaching the farthest corner (or `radius` px). */
  | { kind: "radial"; x: number; y: number; radius?: number; stops: readonly [number, string][] }
  /** A gradient along `angle` degrees (0 points up, clockwise), across the whole box. */
  | { kind: "linear"; angle: number; stops: readonly [number, string][] };

export type StaticStyle = Exclude<ResolvedImmersiveStyle, "cover">;

const clear = (rgb: string) => `rgba(${rgb}, 0)`;

/**
 * The static styles' backgrounds, top layer first, as in immersive.css: a
 * fade to `transparent` there is a fade to the same colour at no alpha here.
 */
export const STYLE_BACKDROPS: Record<StaticStyle, readonly BackdropLayer[]> = {
  pastel: [
    { kind: "radial", x: 0.18, y: 0.2, stops: [[0, "rgba(255, 255, 255, 0.75)"], [0.4, clear("255, 255, 255")]] },
    { kind: "linear", angle: 135, stops: [[0, "#dbe7ff"], [0.48, "#efe6ff"], [1, "#ffe1ef"]] },
  ],
  dark: [{ kind: "radial", x: 0.3, y: 0.3, stops: [[0, "#20232c"], [0.62, "#0d0e12"]] }],
  warm: [
    { kind: "radial", x: 0.75, y: 0.15, stops: [[0, "rgba(255, 190, 130, 0.22)"], [0.45, clear("255, 190, 130")]] },
    { kind: "linear", angle: 160, stops: [[0, "#2a1c17"], [0.55, "#41291f"], [1, "#5b3a2a"]] },
  ],
  neon: [
    { kind: "radial", x: 0.15, y: 0.85, stops: [[0, "rgba(255, 66, 190, 0.24)"], [0.42, clear("255, 66, 190")]] },
    { kind: "radial", x: 0.85, y: 0.15, stops: [[0, "rgba(0, 245, 212, 0.18)"], [0.4, clear("0, 245, 212")]] },
    { kind: "linear", angle: 160, stops: [[0, "#0b0720"], [0.55, "#120a2a"], [1, "#05060f"]] },
  ],
  galaxy: [
    ...(
      [
        [0.12, 0.22, 1.5, "255, 255, 255"],
        [0.32, 0.68, 1, "207, 227, 255"],
        [0.58, 0.14, 1.5, "255, 255, 255"],
        [0.78, 0.52, 1, "223, 232, 255"],
        [0.9, 0.86, 1, "255, 255, 255"],
        [0.46, 0.88, 1.5, "188, 214, 255"],
      ] as const
    ).map(([x, y, radius, rgb]): BackdropLayer => ({ kind: "radial", x, y, radius, stops: [[0, `rgb(${rgb})`], [1, clear(rgb)]] })),
    { kind: "radial", x: 0.7, y: 0.3, stops: [[0, "rgba(64, 120, 255, 0.28)"], [0.5, clear("64, 120, 255")]] },
    { kind: "linear", angle: 170, stops: [[0, "#0b1a3d"], [0.55, "#071029"], [1, "#030712"]] },
  ],
};

/** Where a CSS linear gradient of this angle starts and ends in a box of this size. */
export function linearEnds(angle: number, width: number, height: number): [number, number, number, number] {
  const radians = (angle * Math.PI) / 180;
  const dx = Math.sin(radians);
  const dy = -Math.cos(radians);
  const half = (Math.abs(width * dx) + Math.abs(height * dy)) / 2;
  const cx = width / 2;
  const cy = height / 2;
  return [cx - dx * half, cy - dy * half, cx + dx * half, cy + dy * half];
}

/** The distance from (x, y) to the farthest corner of a box of this size: a CSS circle's default reach. */
export function farthestCorner(x: number, y: number, width: number, height: number): number {
  return Math.hypot(Math.max(x, width - x), Math.max(y, height - y));
}

/** Draws the layers, bottom first, over a box of this size (the context's units). */
export function drawBackdrop(context: CanvasRenderingContext2D, layers: readonly BackdropLayer[], width: number, height: number): void {
  context.clearRect(0, 0, width, height);
  for (let index = layers.length - 1; index >= 0; index -= 1) {
    const layer = layers[index];
    let gradient: CanvasGradient;
    if (layer.kind === "linear") {
      gradient = context.createLinearGradient(...linearEnds(layer.angle, width, height));
    } else {
      const x = layer.x * width;
      const y = layer.y * height;
      gradient = context.createRadialGradient(x, y, 0, x, y, layer.radius ?? farthestCorner(x, y, width, height));
    }
    for (const [offset, colour] of layer.stops) gradient.addColorStop(offset, colour);
    context.fillStyle = gradient;
    context.fillRect(0, 0, width, height);
  }
}

/**
 * The static style's background, drawn once per style and window size on a
 * canvas over the overlay's own (which then paints nothing): without a GPU
 * the engine shades a CSS gradient again under every repaint above it, while
 * a canvas is copied.
 */
export function StyleBackdrop({ style }: { style: StaticStyle }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    const overlay = canvas?.parentElement;
    if (!canvas || !overlay) return;
    const draw = () => {
      const width = Math.max(1, window.innerWidth);
      const height = Math.max(1, window.innerHeight);
      if (paintStill(canvas, width, height, (context) => drawBackdrop(context, STYLE_BACKDROPS[style], width, height))) {
        overlay.setAttribute("data-backdrop", "");
      } else {
        overlay.removeAttribute("data-backdrop");
      }
    };
    draw();
    window.addEventListener("resize", draw);
    return () => {
      window.removeEventListener("resize", draw);
      overlay.removeAttribute("data-backdrop");
    };
  }, [style]);
  return <canvas ref={canvasRef} className="immersive-style-backdrop" aria-hidden="true" />;
}
