import { AVATAR_QUALITY, avatarFileName, outputSize, sourceRect, type CropRect } from "./avatar-crop";
import type { AvatarAnswer, AvatarRequest } from "./avatar-worker";
import AvatarWorker from "./avatar-worker?worker&inline";

export const NO_CANVAS = "无法创建头像裁剪画布";
export const ENCODE_FAILED = "头像裁剪失败";

interface Decoded {
  source: CanvasImageSource;
  width: number;
  height: number;
  release(): void;
}

/**
 * Decodes the picked image. createImageBitmap decodes away from the window's
 * thread (a 20-megapixel photo would otherwise stall it); an image element is
 * the fallback where it is missing.
 */
async function decode(file: Blob): Promise<Decoded> {
  if (typeof createImageBitmap === "function") {
    try {
      const bitmap = await createImageBitmap(file);
      return { source: bitmap, width: bitmap.width, height: bitmap.height, release: () => bitmap.close() };
    } catch {
      // fall through to the image element, which reads more formats in some engines
    }
  }
  const url = URL.createObjectURL(file);
  const image = new Image();
  image.src = url;
  try {
    await image.decode();
  } catch {
    URL.revokeObjectURL(url);
    throw new Error(ENCODE_FAILED);
  }
  return {
    source: image,
    width: image.naturalWidth,
    height: image.naturalHeight,
    release: () => URL.revokeObjectURL(url),
  };
}

// The worker decodes a picked photo while the crop is being chosen, then
// crops and encodes it on save. Wherever it is missing or fails, the photo is
// cropped in the page as below.
let worker: Worker | null = null;
let workerUsable = typeof Worker !== "undefined";
const waiting = new Map<number, (blob: Blob | null) => void>();
let nextId = 1;
let nextKey = 1;

function avatarWorker(): Worker | null {
  if (!workerUsable) return null;
  if (worker) return worker;
  try {
    worker = new AvatarWorker();
  } catch {
    workerUsable = false;
    return null;
  }
  worker.onmessage = (event: MessageEvent<AvatarAnswer>) => {
    const answer = event.data;
    const done = waiting.get(answer.id);
    waiting.delete(answer.id);
    done?.("blob" in answer ? answer.blob : null);
  };
  worker.onerror = () => {
    workerUsable = false;
    worker?.terminate();
    worker = null;
    for (const done of waiting.values()) done(null);
    waiting.clear();
  };
  return worker;
}

function post(target: Worker, request: AvatarRequest): void {
  target.postMessage(request);
}

/** A photo whose decoding has started in the worker. */
export interface PreparedAvatar {
  file: File;
  key: number;
}

/** Starts decoding the picked photo away from the window's thread. */
export function prepareAvatar(file: File): PreparedAvatar | null {
  const target = avatarWorker();
  if (!target) return null;
  const key = nextKey++;
  post(target, { type: "load", key, file });
  return { file, key };
}

/** Lets the worker drop the decoded photo. */
export function releaseAvatar(prepared: PreparedAvatar | null): void {
  if (prepared && worker) post(worker, { type: "release", key: prepared.key });
}

function cropInWorker(prepared: PreparedAvatar, crop: CropRect): Promise<Blob | null> {
  const target = worker;
  if (!target || !workerUsable) return Promise.resolve(null);
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    post(target, { type: "crop", key: prepared.key, id, crop });
  });
}

function toJpeg(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => {
    canvas.toBlob(
      (blob) => (blob ? resolve(blob) : reject(new Error(ENCODE_FAILED))),
      "image/jpeg",
      AVATAR_QUALITY,
    );
  });
}

/**
 * With the natural size known (the crop editor's preview has read it), the
 * crop and the scaling also happen while decoding, away from the window's
 * thread; engines that ignore the resize options hand back the cropped
 * pixels, which the canvas then scales.
 */
async function decodeCropped(file: Blob, natural: { width: number; height: number }, crop: CropRect) {
  const { sx, sy, sw, sh } = sourceRect(crop, natural.width, natural.height);
  const { width, height } = outputSize(sw, sh);
  const bitmap = await createImageBitmap(file, sx, sy, sw, sh, {
    resizeWidth: width,
    resizeHeight: height,
    resizeQuality: "high",
  });
  return { bitmap, width, height };
}

function canvasOf(width: number, height: number): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error(NO_CANVAS);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  return { canvas, context };
}

/**
 * Crops the picked image to the rectangle and encodes a JPEG of at most 512
 * pixels a side. `natural` is the image's size when already known;
 * `prepared`, the photo the worker has been decoding since it was picked.
 */
export async function cropAvatar(
  file: File,
  crop: CropRect,
  natural?: { width: number; height: number } | null,
  prepared?: PreparedAvatar | null,
): Promise<File> {
  const name = avatarFileName(file.name);
  if (prepared && prepared.file === file) {
    const blob = await cropInWorker(prepared, crop);
    if (blob) return new File([blob], name, { type: "image/jpeg" });
  }
  if (natural && natural.width > 0 && natural.height > 0 && typeof createImageBitmap === "function") {
    let cropped: Awaited<ReturnType<typeof decodeCropped>> | null = null;
    try {
      cropped = await decodeCropped(file, natural, crop);
    } catch {
      cropped = null; // decoded whole below
    }
    if (cropped) {
      try {
        const { canvas, context } = canvasOf(cropped.width, cropped.height);
        context.drawImage(cropped.bitmap, 0, 0, cropped.width, cropped.height);
        return new File([await toJpeg(canvas)], name, { type: "image/jpeg" });
      } finally {
        cropped.bitmap.close();
      }
    }
  }
  const image = await decode(file);
  try {
    const { sx, sy, sw, sh } = sourceRect(crop, image.width, image.height);
    const { width, height } = outputSize(sw, sh);
    const { canvas, context } = canvasOf(width, height);
    context.drawImage(image.source, sx, sy, sw, sh, 0, 0, width, height);
    return new File([await toJpeg(canvas)], name, { type: "image/jpeg" });
  } finally {
    image.release();
  }
}
