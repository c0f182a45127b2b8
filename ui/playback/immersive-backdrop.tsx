import { useEffect, useRef } from "react";
import { SOFTWARE_CANVAS } from "./immersive-frames";

/** Width of the drawn backdrop; the window shows it stretched, which smooths it further. */
const BACKDROP_WIDTH = 240;
/** The cover is brought down to about this width before it is brought back up: a wide, soft blur. */
const BLUR_WIDTH = 10;
/** The cover is drawn a little larger than the window, so the soft edges fall outside it. */
const OVERSCAN = 1.08;

function sized(width: number, height: number): [HTMLCanvasElement, CanvasRenderingContext2D | null] {
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(width));
  canvas.height = Math.max(1, Math.round(height));
  const context = canvas.getContext("2d", SOFTWARE_CANVAS);
  if (context) {
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
  }
  return [canvas, context];
}

/**
 * Draws the cover, filling a window of the given aspect, blurred and a
 * little more saturated, into the canvas: halved again and again down to a
 * few pixels, then doubled back up, each step smoothing the last. Done once
 * per cover and window shape, the backdrop is then a plain picture: a CSS
 * blur would be worked out again under every change drawn above it, which
 * without a GPU costs more than anything else on the page.
 */
export function drawBlurredCover(target: HTMLCanvasElement, image: HTMLImageElement, aspect: number): void {
  const width = BACKDROP_WIDTH;
  const height = Math.max(1, Math.round(width / Math.max(0.1, aspect)));
  const [first, context] = sized(width, height);
  if (!context || !image.naturalWidth || !image.naturalHeight) return;
  const scale = Math.max(width / image.naturalWidth, height / image.naturalHeight) * OVERSCAN;
  const drawnWidth = image.naturalWidth * scale;
  const drawnHeight = image.naturalHeight * scale;
  context.filter = "saturate(1.2)";
  context.drawImage(image, (width - drawnWidth) / 2, (height - drawnHeight) / 2, drawnWidth, drawnHeight);
  const steps: HTMLCanvasElement[] = [first];
  while (steps[steps.length - 1].width / 2 >= BLUR_WIDTH) {
    const last = steps[steps.length - 1];
    const [next, nextContext] = sized(last.width / 2, last.height / 2);
    nextContext?.drawImage(last, 0, 0, next.width, next.height);
    steps.push(next);
  }
  let current = steps[steps.length - 1];
  for (let index = steps.length - 2; index > 0; index -= 1) {
    const [next, nextContext] = sized(steps[index].width, steps[index].height);
    nextContext?.drawImage(current, 0, 0, next.width, next.height);
    current = next;
  }
  target.width = width;
  target.height = height;
  const out = target.getContext("2d", SOFTWARE_CANVAS);
  if (!out) return;
  out.imageSmoothingEnabled = true;
  out.imageSmoothingQuality = "high";
  out.clearRect(0, 0, width, height);
  out.drawImage(current, 0, 0, width, height);
}

/** The blurred cover behind the "cover" style; nothing while there is no cover or it fails to load. */
export function ImmersiveBackdrop({ cover }: { cover: string }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const clear = () => canvas.getContext("2d", SOFTWARE_CANVAS)?.clearRect(0, 0, canvas.width, canvas.height);
    if (!cover) {
      clear();
      return;
    }
    let current = true;
    let loaded: HTMLImageElement | null = null;
    const draw = () => {
      if (current && loaded) drawBlurredCover(canvas, loaded, window.innerWidth / Math.max(1, window.innerHeight));
    };
    // Only shown, never read back: no cross-origin request is needed.
    const image = new Image();
    image.decoding = "async";
    image.onload = () => {
      loaded = image;
      draw();
    };
    image.onerror = () => {
      if (current) clear();
    };
    image.src = cover;
    window.addEventListener("resize", draw);
    return () => {
      current = false;
      window.removeEventListener("resize", draw);
    };
  }, [cover]);
  return <canvas ref={canvasRef} className="immersive-backdrop" aria-hidden="true" />;
}
