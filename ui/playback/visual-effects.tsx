import { useEffect, useRef } from "react";
import { analyserFor, needAudioGraph } from "./audio-graph";
import { getAudioElement } from "./audio-element";
import { createFishTank, drawFishTank, resizeFishTank, stepFishTank, stillWaterFor, type FishTank, type StillWater } from "./fish-tank";
import { advanceTravel, drawNeonCity, skylineFor, type Skyline } from "./neon-city";
import { playerStore } from "../state";
import {
  drawSpectrum,
  levelsFromFrequencies,
  newSmoothedLevels,
  smoothLevels,
  spectrumPaintFor,
  syntheticLevels,
  BAR_COUNT,
  type SpectrumPaint,
} from "./frequency-bars";
import { CALM_FRAME_CYCLE } from "./immersive-frames";
import { useEffectCanvas } from "./use-effect-canvas";

export type VisualEffect = "none" | "spectrum" | "riveDuo" | "cityNeon";

export const VISUAL_EFFECTS: readonly { value: VisualEffect; label: string }[] = [
  { value: "none", label: "无效果" },
  { value: "spectrum", label: "频谱图" },
  { value: "riveDuo", label: "鱼缸" },
  { value: "cityNeon", label: "城市霓虹" },
];

function isPlaying(): boolean {
  return playerStore.getState().playing;
}

function SpectrumCanvas() {
  const state = useRef<{
    element: HTMLMediaElement | null | undefined;
    analyser: AnalyserNode | null;
    bins: Uint8Array<ArrayBuffer>;
    levels: Float32Array;
    smoothed: Float32Array;
    paint: SpectrumPaint | null;
  }>({
    element: undefined,
    analyser: null,
    paint: null,
    bins: new Uint8Array(128),
    levels: new Float32Array(BAR_COUNT),
    smoothed: newSmoothedLevels(),
  });
  // The next song's element goes through Web Audio from its start while the bars are shown.
  useEffect(() => needAudioGraph(), []);
  const canvasRef = useEffectCanvas(true, ({ context, width, height, ratio, time, delta }) => {
    const held = state.current;
    // The player's two elements take turns: the bars follow the one playing.
    const element = getAudioElement();
    if (held.element !== element) {
      held.element = element;
      held.analyser = element ? analyserFor(element) : null;
    }
    if (held.analyser) {
      held.analyser.getByteFrequencyData(held.bins);
      levelsFromFrequencies(held.bins, held.levels);
    } else {
      syntheticLevels(time, isPlaying(), held.levels);
    }
    if (delta > 0) smoothLevels(held.smoothed, held.levels, delta);
    else smoothLevels(held.smoothed, held.levels);
    context.setTransform(1, 0, 0, 1, 0, 0);
    held.paint = spectrumPaintFor(context, held.paint, Math.round(width * ratio), Math.round(height * ratio), ratio);
    drawSpectrum(context, held.smoothed, held.paint);
  });
  return <canvas ref={canvasRef} className="immersive-effect-canvas" data-effect="spectrum" />;
}

function FishTankCanvas() {
  const tank = useRef<FishTank | null>(null);
  const still = useRef<StillWater | null>(null);
  const canvasRef = useEffectCanvas(true, ({ context, width, height, ratio, time, delta }) => {
    if (!tank.current) tank.current = createFishTank(width, height);
    else resizeFishTank(tank.current, width, height);
    stepFishTank(tank.current, delta, time, isPlaying());
    still.current = stillWaterFor(still.current, width, height, ratio);
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    drawFishTank(context, tank.current, still.current, time);
  }, CALM_FRAME_CYCLE);
  return <canvas ref={canvasRef} className="immersive-effect-canvas" data-effect="riveDuo" />;
}

function NeonCityCanvas() {
  const travel = useRef(0);
  const skyline = useRef<Skyline | null>(null);
  const canvasRef = useEffectCanvas(true, ({ context, width, height, ratio, time, delta }) => {
    travel.current = advanceTravel(travel.current, delta, isPlaying());
    skyline.current = skylineFor(skyline.current, width, height, ratio, time);
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    drawNeonCity(context, skyline.current, travel.current);
  }, CALM_FRAME_CYCLE);
  return <canvas ref={canvasRef} className="immersive-effect-canvas" data-effect="cityNeon" />;
}

/** The canvas of the chosen effect; each animation stops when its effect is left. */
export function EffectArea({ effect }: { effect: VisualEffect }) {
  return (
    <div className="immersive-effect" data-effect={effect}>
      {effect === "spectrum" && <SpectrumCanvas />}
      {effect === "riveDuo" && <FishTankCanvas />}
      {effect === "cityNeon" && <NeonCityCanvas />}
    </div>
  );
}
