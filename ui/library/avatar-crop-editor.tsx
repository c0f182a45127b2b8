import { useEffect, useRef, useState, type PointerEvent, type Ref } from "react";
import {
  CROP_HANDLES,
  moveCrop,
  resizeCrop,
  setCropField,
  sliderRange,
  type CropField,
  type CropHandle,
  type CropRect,
} from "./avatar-crop";

const SLIDERS: { field: CropField; label: string }[] = [
  { field: "x", label: "横向位置" },
  { field: "y", label: "纵向位置" },
  { field: "width", label: "裁剪宽度" },
  { field: "height", label: "裁剪高度" },
];

interface Drag {
  mode: "move" | CropHandle;
  pointerId: number;
  startX: number;
  startY: number;
  start: CropRect;
  width: number;
  height: number;
}

export interface AvatarCropEditorProps {
  file: File;
  crop: CropRect;
  onChange(crop: CropRect): void;
  /** The preview image, once shown, so the crop can draw from it. */
  imageRef?: Ref<HTMLImageElement>;
}

/**
 * The picked image with the crop rectangle over it. Pointer movements are
 * turned into percent of the displayed image; the pointer is captured by the
 * pressed part, so a drag that leaves the image keeps going.
 */
export function AvatarCropEditor({ file, crop, onChange, imageRef }: AvatarCropEditorProps) {
  const [address, setAddress] = useState("");
  const frame = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);

  useEffect(() => {
    const url = URL.createObjectURL(file);
    setAddress(url);
    return () => URL.revokeObjectURL(url);
  }, [file]);

  const begin = (mode: Drag["mode"]) => (event: PointerEvent<HTMLElement>) => {
    if (event.button !== 0 || !frame.current) return;
    event.preventDefault();
    event.stopPropagation();
    const box = frame.current.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) return;
    drag.current = {
      mode,
      pointerId: event.pointerId,
      startX: event.clientX,
      startY: event.clientY,
      start: crop,
      width: box.width,
      height: box.height,
    };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  function follow(event: PointerEvent<HTMLElement>) {
    const current = drag.current;
    if (!current || current.pointerId !== event.pointerId) return;
    const dx = ((event.clientX - current.startX) / current.width) * 100;
    const dy = ((event.clientY - current.startY) / current.height) * 100;
    onChange(current.mode === "move" ? moveCrop(current.start, dx, dy) : resizeCrop(current.start, current.mode, dx, dy));
  }

  function end(event: PointerEvent<HTMLElement>) {
    if (drag.current?.pointerId === event.pointerId) drag.current = null;
  }

  return (
    <div className="avatar-crop">
      <div className="avatar-crop-frame" ref={frame} onPointerMove={follow} onPointerUp={end} onPointerCancel={end}>
        {address && <img ref={imageRef} src={address} alt="头像预览" draggable={false} />}
        <div
          className="avatar-crop-rect"
          data-testid="avatar-crop-rect"
          style={{ left: `${crop.x}%`, top: `${crop.y}%`, width: `${crop.width}%`, height: `${crop.height}%` }}
          onPointerDown={begin("move")}
        >
          {CROP_HANDLES.map((handle) => (
            <span
              key={handle}
              className={`avatar-crop-handle is-${handle}`}
              data-handle={handle}
              onPointerDown={begin(handle)}
            />
          ))}
        </div>
      </div>
      <div className="avatar-crop-sliders">
        {SLIDERS.map(({ field, label }) => {
          const range = sliderRange(crop, field);
          return (
            <label key={field} className="avatar-crop-slider">
              <span>{label}</span>
              <input
                type="range"
                min={range.min}
                max={range.max}
                step={1}
                value={crop[field]}
                onChange={(event) => onChange(setCropField(crop, field, Number(event.target.value)))}
              />
              <output>{Math.round(crop[field])}%</output>
            </label>
          );
        })}
      </div>
    </div>
  );
}
