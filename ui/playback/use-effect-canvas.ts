import { useEffect, useRef } from "react";
import { EFFECT_TURN, FRAME_CYCLE, isFrameTurn, setFrameCycle, SOFTWARE_CANVAS } from "./immersive-frames";

export interface CanvasFrame {
  context: CanvasRenderingContext2D;
  /** Logical size, CSS pixels. */
  width: number;
  height: number;
  /** Device pixel ratio, at least 1; the canvas holds width × ratio device pixels. */
  ratio: number;
  /** Animation time, ms. */
  time: number;
  /** Seconds since the previous frame drawn (0 for the first). */
  delta: number;
}

/**
 * Draws on the canvas once in every cycle of `frames` animation frames (the
 * effect's turn: the record and the lyrics change in others) while
 * `active`, sized to its displayed size × the device pixel ratio: without a
 * GPU each change of the canvas repaints all that lies under it, and the
 * effects, which move by the time between drawings, look smooth at a third
 * or a quarter of the display's rate. Nothing is drawn while the window is
 * hidden or minimised; the loop stops when the canvas goes away.
 */
export function useEffectCanvas(active: boolean, draw: (frame: CanvasFrame) => void, frames = FRAME_CYCLE) {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const drawRef = useRef(draw);
  drawRef.current = draw;

  useEffect(() => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext("2d", SOFTWARE_CANVAS);
    if (!active || !canvas || !context) return;
    let frame = 0;
    let last = -1;
    let width = 0;
    let height = 0;
    let ratio = 1;

    const measure = () => {
      ratio = Math.max(1, window.devicePixelRatio || 1);
      width = canvas.clientWidth;
      height = canvas.clientHeight;
      const deviceWidth = Math.round(width * ratio);
      const deviceHeight = Math.round(height * ratio);
      if (canvas.width !== deviceWidth) canvas.width = deviceWidth;
      if (canvas.height !== deviceHeight) canvas.height = deviceHeight;
    };
    const tick = (time: number) => {
      frame = 0;
      if (document.visibilityState !== "visible") return;
      frame = requestAnimationFrame(tick);
      if (!isFrameTurn(time, EFFECT_TURN)) return;
      const delta = last < 0 ? 0 : (time - last) / 1000;
      last = time;
      if (width > 0 && height > 0) drawRef.current({ context, width, height, ratio, time, delta });
    };
    const start = () => {
      if (frame || document.visibilityState !== "visible") return;
      last = -1;
      frame = requestAnimationFrame(tick);
    };
    const onVisibility = () => {
      if (document.visibilityState === "visible") start();
      else if (frame) {
        cancelAnimationFrame(frame);
        frame = 0;
      }
    };

    setFrameCycle(frames);
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(canvas);
    document.addEventListener("visibilitychange", onVisibility);
    start();
    return () => {
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
      observer?.disconnect();
      document.removeEventListener("visibilitychange", onVisibility);
      setFrameCycle(FRAME_CYCLE);
    };
  }, [active, frames]);

  return canvasRef;
}
