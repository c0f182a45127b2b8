import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fetchBinary = vi.fn();
vi.mock("../client", () => ({ fetchBinary: (...args: unknown[]) => fetchBinary(...args) }));

import { clearImageCache, getCachedImage, imageCacheLimit, retryFailedImages, useCachedImage } from "./image-cache";

const MB = 1024 * 1024;
let created = 0;
const revoked: string[] = [];

function answer(size: number) {
  // Only the byte count matters here; real buffers of hundreds of megabytes would be slow.
  const bytes = { byteLength: size } as ArrayBuffer;
  return Promise.resolve({ bytes, contentType: "image/jpeg" });
}

beforeEach(() => {
  created = 0;
  revoked.length = 0;
  fetchBinary.mockReset();
  URL.createObjectURL = vi.fn(() => `blob:image-${++created}`);
  URL.revokeObjectURL = vi.fn((address: string) => void revoked.push(address));
});

afterEach(() => {
  clearImageCache();
  vi.useRealTimers();
});

describe("ImageCache", () => {
  it("ten views of the same cover trigger one request", async () => {
    fetchBinary.mockImplementation(() => answer(10));
    const addresses = await Promise.all(Array.from({ length: 10 }, () => getCachedImage("/api/songs/1/cover")));
    expect(fetchBinary).toHaveBeenCalledTimes(1);
    expect(new Set(addresses)).toEqual(new Set(["blob:image-1"]));
    expect(await getCachedImage("/api/songs/1/cover")).toBe("blob:image-1");
    expect(fetchBinary).toHaveBeenCalledTimes(1);
  });

  it("remembers a failure until the cache is cleared", async () => {
    fetchBinary.mockRejectedValue(new Error("HTTP 404: Not Found"));
    await expect(getCachedImage("/api/songs/2/cover")).rejects.toThrow("HTTP 404");
    await expect(getCachedImage("/api/songs/2/cover")).rejects.toThrow("HTTP 404");
    expect(fetchBinary).toHaveBeenCalledTimes(1);
    clearImageCache();
    fetchBinary.mockImplementation(() => answer(1));
    await expect(getCachedImage("/api/songs/2/cover")).resolves.toBe("blob:image-1");
    expect(fetchBinary).toHaveBeenCalledTimes(2);
  });

  it("asks again for images that failed once the failures are forgotten, and keeps the ones it holds", async () => {
    fetchBinary.mockRejectedValueOnce(new TypeError("Failed to fetch")).mockImplementation(() => answer(1));
    await expect(getCachedImage("/api/songs/3/cover")).rejects.toThrow("Failed to fetch");
    const held = await getCachedImage("/api/songs/4/cover");
    retryFailedImages();
    await expect(getCachedImage("/api/songs/3/cover")).resolves.toBe("blob:image-2");
    expect(await getCachedImage("/api/songs/4/cover")).toBe(held);
    expect(fetchBinary).toHaveBeenCalledTimes(3);
  });

  it("drops the least recently handed-out images beyond the limit and fetches them again", async () => {
    vi.useFakeTimers();
    localStorage.setItem("music.settings.cacheLimit", "500mb");
    fetchBinary.mockImplementation(() => answer(200 * MB));
    vi.setSystemTime(1000);
    await getCachedImage("/a");
    vi.setSystemTime(2000);
    await getCachedImage("/b");
    vi.setSystemTime(3000);
    await getCachedImage("/a");
    vi.setSystemTime(4000);
    await getCachedImage("/c");
    expect(revoked).toEqual(["blob:image-2"]);
    await getCachedImage("/b");
    expect(fetchBinary).toHaveBeenCalledTimes(4);
    expect(revoked).toEqual(["blob:image-2", "blob:image-1"]);
  });

  it("among equal last-use times drops the one recorded first", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(5000);
    localStorage.setItem("music.settings.cacheLimit", "500mb");
    fetchBinary.mockImplementation(() => answer(200 * MB));
    await getCachedImage("/a");
    await getCachedImage("/b");
    await getCachedImage("/a");
    await getCachedImage("/c");
    expect(revoked).toEqual(["blob:image-2"]);
  });

  it("keeps everything when unlimited", async () => {
    localStorage.setItem("music.settings.cacheLimit", "unlimited");
    fetchBinary.mockImplementation(() => answer(700 * MB));
    await getCachedImage("/a");
    await getCachedImage("/b");
    expect(revoked).toEqual([]);
  });

  it.each([
    ["500mb", 500 * MB],
    ["2gb", 2048 * MB],
    ["5gb", 5120 * MB],
    ["1gb", 1024 * MB],
    ["other", 1024 * MB],
    [null, 1024 * MB],
  ])("limit %s is %s bytes", (value, bytes) => {
    if (value !== null) localStorage.setItem("music.settings.cacheLimit", value);
    expect(imageCacheLimit()).toBe(bytes);
  });
});

function Cover({ path, enabled }: { path: string; enabled?: boolean }) {
  const address = useCachedImage(path, enabled);
  return <span data-testid="address">{address || "empty"}</span>;
}

describe("useCachedImage", () => {
  it("shows the address once loaded and empty when disabled or failed", async () => {
    fetchBinary.mockImplementation((path: string) =>
      path === "/bad" ? Promise.reject(new Error("HTTP 404: Not Found")) : answer(5),
    );
    const { rerender } = render(<Cover path="/good" />);
    expect(screen.getByTestId("address")).toHaveTextContent("empty");
    await act(async () => {});
    expect(screen.getByTestId("address")).toHaveTextContent("blob:image-1");
    rerender(<Cover path="/good" enabled={false} />);
    expect(screen.getByTestId("address")).toHaveTextContent("empty");
    rerender(<Cover path="/bad" />);
    await act(async () => {});
    expect(screen.getByTestId("address")).toHaveTextContent("empty");
    rerender(<Cover path="/good" />);
    expect(screen.getByTestId("address")).toHaveTextContent("blob:image-1");
  });
});

describe("released addresses", () => {
  function later() {
    let resolve!: (value: { bytes: ArrayBuffer; contentType: string }) => void;
    const promise = new Promise<{ bytes: ArrayBuffer; contentType: string }>((done) => (resolve = done));
    return { promise, resolve };
  }

  it("a download that finishes after clearing gets no address and was cancelled with the clear", async () => {
    const answer = later();
    fetchBinary.mockReturnValue(answer.promise);
    const request = getCachedImage("/api/songs/3/cover");
    const { signal } = fetchBinary.mock.calls[0][2] as { signal: AbortSignal };
    clearImageCache();
    expect(signal.aborted).toBe(true);
    answer.resolve({ bytes: { byteLength: 4 } as ArrayBuffer, contentType: "image/png" });
    await expect(request).rejects.toMatchObject({ name: "AbortError" });
    expect(URL.createObjectURL).not.toHaveBeenCalled();
  });

  it("a mounted view asks again after a clear and never shows the released address", async () => {
    fetchBinary.mockImplementation(() => answer(5));
    render(<Cover path="/api/songs/1/cover" />);
    await act(async () => {});
    expect(screen.getByTestId("address")).toHaveTextContent("blob:image-1");
    await act(async () => clearImageCache());
    expect(revoked).toEqual(["blob:image-1"]);
    expect(screen.getByTestId("address")).toHaveTextContent("blob:image-2");
    expect(fetchBinary).toHaveBeenCalledTimes(2);
  });

  it("an image a mounted view shows is not evicted from under it; the oldest unseen one goes instead", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    localStorage.setItem("music.settings.cacheLimit", "500mb");
    fetchBinary.mockImplementation(() => answer(200 * MB));
    vi.setSystemTime(1000);
    render(<Cover path="/shown" />);
    await act(async () => {});
    expect(screen.getByTestId("address")).toHaveTextContent("blob:image-1");
    vi.setSystemTime(2000);
    await getCachedImage("/b");
    vi.setSystemTime(3000);
    await act(async () => void (await getCachedImage("/c")));
    expect(revoked).toEqual(["blob:image-2"]);
    expect(screen.getByTestId("address")).toHaveTextContent("blob:image-1");
  });
});
