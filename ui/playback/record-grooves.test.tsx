import { render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { RecordGrooves } from "./record-grooves";

describe("record grooves", () => {
  afterEach(() => vi.restoreAllMocks());

  it("keep their CSS look where no canvas can be drawn", () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    const { container } = render(<RecordGrooves />);
    expect(container.querySelector(".turntable-grooves")?.hasAttribute("data-drawn")).toBe(false);
  });

  it("are drawn once on the canvas, rings out to the corners, clipped to the record", () => {
    const calls: string[] = [];
    const context = new Proxy(
      { createLinearGradient: () => ({ addColorStop: () => undefined }) },
      {
        get: (target, name) =>
          name in target ? target[name as keyof typeof target] : typeof name === "string" ? (...args: unknown[]) => void calls.push(`${name}(${args.join(",")})`) : undefined,
        set: () => true,
      },
    );
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context as never);
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(100);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(80);
    const { container } = render(<RecordGrooves />);
    expect(container.querySelector(".turntable-grooves")?.hasAttribute("data-drawn")).toBe(true);
    expect(calls).toContain(`ellipse(50,40,50,40,0,0,${Math.PI * 2})`);
    const rings = calls.filter((call) => call.startsWith("arc("));
    // One ring every 5 px until the farthest corner (about 64 px away).
    expect(rings.length).toBe(Math.ceil((Math.hypot(50, 40) - 0.5) / 5));
    expect(rings[0]).toBe(`arc(50,40,0.5,0,${Math.PI * 2})`);
  });
});
