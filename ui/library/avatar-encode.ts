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

/** Crops the picked image to the rectangle and encodes a JPEG of at most 512 pixels a side. */
export async function cropAvatar(file: File, crop: CropRect): Promise<File> {
  const image = await decode(file);
  try {
    const { sx, sy, sw, sh } = sourceRect(crop, image.width, image.height);
    const { width, height } = outputSize(sw, sh);
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (!context) throw new Error(NO_CANVAS);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    context.drawImage(image.source, sx, sy, sw, sh, 0, 0, width, height);
    const blob = await toJpeg(canvas);
    return new File([blob], avatarFileName(file.name), { type: "image/jpeg" });
  } finally {
    image.release();
  }
}
