import { describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { ImageWithPlaceholder } from "./image-with-placeholder";

describe("ImageWithPlaceholder", () => {
  it.each<["song" | "singer" | "album", string, string | null]>([
    ["singer", "周杰伦", "周"],
    ["album", "", "乐"],
    ["song", "晴天", null],
  ])("a %s placeholder for %j", (kind, text, letter) => {
    const { container } = render(<ImageWithPlaceholder src="" kind={kind} text={text} />);
    expect(screen.getByRole("img", { name: `${text}的默认图片` })).toBeInTheDocument();
    expect(container.querySelector(".art-letter")?.textContent ?? null).toBe(letter);
  });

  it("falls back on a load failure and tries again when the address changes", () => {
    const { rerender } = render(<ImageWithPlaceholder src="blob:a" kind="album" text="范特西" />);
    fireEvent.error(screen.getByRole("img", { name: "范特西" }));
    expect(screen.getByRole("img", { name: "范特西的默认图片" })).toBeInTheDocument();
    rerender(<ImageWithPlaceholder src="blob:b" kind="album" text="范特西" />);
    expect(screen.getByRole("img", { name: "范特西" })).toHaveAttribute("src", "blob:b");
  });
});
