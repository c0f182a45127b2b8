import { AVATAR_QUALITY, avatarFileName, outputSize, sourceRect, type CropRect } from "./avatar-crop";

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
 * pixels a side. `natural` is the image's size when already known.
 */
export async function cropAvatar(file: File, crop: CropRect, natural?: { width: number; height: number } | null): Promise<File> {
  const name = avatarFileName(file.name);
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
