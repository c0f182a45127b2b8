// The avatar worker: decodes a picked photo once, while the user is still
// choosing the crop, and crops, scales and encodes it away from the window's
// thread when the singer is saved. One photo is kept at a time.
import { AVATAR_QUALITY, outputSize, sourceRect, type CropRect } from "./avatar-crop";

export type AvatarRequest =
  | { type: "load"; key: number; file: Blob }
  | { type: "crop"; key: number; id: number; crop: CropRect }
  | { type: "release"; key: number };

export type AvatarAnswer = { id: number; blob: Blob } | { id: number; error: string; unsupported?: boolean };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<AvatarRequest>) => void) | null;
  postMessage(message: AvatarAnswer): void;
};

const supported = typeof createImageBitmap === "function" && typeof OffscreenCanvas === "function";
let loaded: { key: number; bitmap: Promise<ImageBitmap> } | null = null;

function release(): void {
  loaded?.bitmap.then((bitmap) => bitmap.close(), () => undefined);
  loaded = null;
}

async function crop(bitmap: ImageBitmap, rect: CropRect): Promise<Blob> {
  const { sx, sy, sw, sh } = sourceRect(rect, bitmap.width, bitmap.height);
  const { width, height } = outputSize(sw, sh);
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no 2d context");
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  context.drawImage(bitmap, sx, sy, sw, sh, 0, 0, width, height);
  return canvas.convertToBlob({ type: "image/jpeg", quality: AVATAR_QUALITY });
}

scope.onmessage = (event) => {
  const request = event.data;
  if (request.type === "load") {
    release();
    if (!supported) return;
    const bitmap = createImageBitmap(request.file);
    bitmap.catch(() => undefined);
    loaded = { key: request.key, bitmap };
  } else if (request.type === "release") {
    if (loaded?.key === request.key) release();
  } else {
    const { id } = request;
    if (!supported || loaded?.key !== request.key) {
      scope.postMessage({ id, error: "not loaded", unsupported: true });
      return;
    }
    loaded.bitmap
      .then((bitmap) => crop(bitmap, request.crop))
      .then(
        (blob) => scope.postMessage({ id, blob }),
        (error: unknown) => scope.postMessage({ id, error: error instanceof Error ? error.message : String(error), unsupported: true }),
      );
  }
};
