/**
 * Turns of the immersive player's animation frames. Without a GPU the
 * window is repainted where something changed, and when two changed places
 * are far apart (the turning record and the effect canvas below) the engine
 * repaints the whole box around both: far more than either. So they take
 * turns in a cycle of three frames: the effect canvas changes on the first,
 * the record on the second, the lyrics' glide to a new line on the third.
 * Each moves by the time that has passed, so at a third of the display's
 * rate (20 steps a second at 60 Hz) they still move smoothly, for a third
 * of the repaints. The fish tank and the skyline, whose slow motion looks
 * as smooth at 15 steps a second, stretch the cycle to four frames while
 * they are shown (the fourth changes nothing); the spectrum keeps three to
 * follow the music closely.
 */
export type FrameTurn = 0 | 1 | 2;

/** Frames in one cycle of turns. */
export const FRAME_CYCLE = 3;
/** Frames in one cycle while a slowly moving effect is shown. */
export const CALM_FRAME_CYCLE = 4;

let cycle = FRAME_CYCLE;

/** Sets the frames in one cycle of turns: FRAME_CYCLE or CALM_FRAME_CYCLE. */
export function setFrameCycle(frames: number): void {
  cycle = frames;
}

/** The effect canvas draws on turn 0, the record turns on turn 1, the lyrics glide on turn 2. */
export const EFFECT_TURN: FrameTurn = 0;
export const RECORD_TURN: FrameTurn = 1;
export const LYRIC_TURN: FrameTurn = 2;

let lastTime = Number.NaN;
let count = 0;

/**
 * Whether the animation frame of the given time stamp is the given turn.
 * Every callback of one frame gets the same time stamp, so all of them
 * agree on the frame's turn.
 */
export function isFrameTurn(time: number, turn: FrameTurn): boolean {
  if (time !== lastTime) {
    lastTime = time;
    count += 1;
  }
  return count % cycle === turn;
}

/**
 * Keeps a canvas in main memory. Without a GPU an accelerated canvas is drawn
 * by an emulated one and read back for every repaint of the window; asking
 * for frequent reads is how a page asks the engine for a plain one.
 */
export const SOFTWARE_CANVAS: CanvasRenderingContext2DSettings = { willReadFrequently: true };

/**
 * Sizes the canvas to width × height CSS pixels at the device's pixel ratio
 * and paints it once, in CSS pixels, for a still layer drawn instead of CSS
 * gradients. False when no 2D context can be had (the layer then keeps its
 * CSS look).
 */
export function paintStill(canvas: HTMLCanvasElement, width: number, height: number, paint: (context: CanvasRenderingContext2D) => void): boolean {
  const ratio = Math.max(1, window.devicePixelRatio || 1);
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const context = canvas.getContext("2d", SOFTWARE_CANVAS);
  if (!context) return false;
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  paint(context);
  return true;
}
