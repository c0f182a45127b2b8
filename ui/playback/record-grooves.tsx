import { useLayoutEffect, useRef } from "react";
import { paintStill } from "./immersive-frames";
import { linearEnds } from "./style-backdrop";

/** Ring pitch and width of the grooves, in CSS pixels, as immersive.css draws them. */
const PITCH = 5;
const RING = 1;

/** Draws the grooves (fine rings from the centre out) and the sheen across them, clipped to the record's round box. */
export function drawGrooves(context: CanvasRenderingContext2D, width: number, height: number): void {
  context.clearRect(0, 0, width, height);
  const x = width / 2;
  const y = height / 2;
  context.save();
  context.beginPath();
  context.ellipse(x, y, x, y, 0, 0, Math.PI * 2);
  context.clip();
  context.strokeStyle = "rgba(255, 255, 255, 0.05)";
  context.lineWidth = RING;
  // Out to the box's corners, as far as the CSS circle reaches.
  for (let radius = RING / 2; radius < Math.hypot(x, y); radius += PITCH) {
    context.beginPath();
    context.arc(x, y, radius, 0, Math.PI * 2);
    context.stroke();
  }
  const sheen = context.createLinearGradient(...linearEnds(135, width, height));
  sheen.addColorStop(0, "rgba(255, 255, 255, 0.14)");
  sheen.addColorStop(0.4, "rgba(255, 255, 255, 0)");
  sheen.addColorStop(0.6, "rgba(255, 255, 255, 0)");
  sheen.addColorStop(1, "rgba(255, 255, 255, 0.08)");
  context.fillStyle = sheen;
  context.fillRect(0, 0, width, height);
  context.restore();
}

/**
 * The record's grooves and sheen, drawn once per size on a canvas: the label
 * turns over them, and without a GPU the engine would shade their gradients
 * again under each of its repaints, while a canvas is copied. Where no
 * canvas can be drawn the grooves keep their CSS look.
 */
export function RecordGrooves() {
  const holder = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const box = holder.current;
    const canvas = canvasRef.current;
    if (!box || !canvas) return;
    const draw = () => {
      const width = Math.max(1, box.clientWidth);
      const height = Math.max(1, box.clientHeight);
      if (paintStill(canvas, width, height, (context) => drawGrooves(context, width, height))) box.setAttribute("data-drawn", "");
      else box.removeAttribute("data-drawn");
    };
    draw();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(draw);
    observer?.observe(box);
    return () => observer?.disconnect();
  }, []);
  return (
    <div className="turntable-grooves" ref={holder}>
      <canvas ref={canvasRef} className="turntable-grooves-canvas" />
    </div>
  );
}
