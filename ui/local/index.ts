export { clearImageCache, getCachedImage, imageCacheLimit, useCachedImage } from "./image-cache";
