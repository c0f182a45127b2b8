import { describe, expect, it } from "vitest";
import { highlightParts, stripMarkup } from "./highlight";

/** Marked parts in brackets, so a case reads as one line. */
function shown(text: string, keyword: string): string {
  return highlightParts(text, keyword)
    .map((part) => (part.marked ? `[${part.text}]` : part.text))
    .join("");
}

describe("highlightParts", () => {
  it.each([
    { text: "ABxab", keyword: "ab", expected: "[AB]x[ab]" },
    { text: "aaa", keyword: "aa", expected: "[aa]a" },
    { text: "aaaa", keyword: "aa", expected: "[aa][aa]" },
    { text: "夜空中最亮的星", keyword: "最亮", expected: "夜空中[最亮]的星" },
    { text: "Hello World", keyword: "  world ", expected: "Hello [World]" },
    { text: "Hello", keyword: "   ", expected: "Hello" },
    { text: "Hello", keyword: "", expected: "Hello" },
    { text: "no match here", keyword: "xyz", expected: "no match here" },
    { text: "ΣΊΣΥΦΟΣ", keyword: "σίσυφος", expected: "[ΣΊΣΥΦΟΣ]" },
    { text: "İstanbul istanbul", keyword: "istanbul", expected: "İstanbul [istanbul]" },
    { text: "İx", keyword: "i̇x", expected: "[İx]" },
    { text: "<em>a</em>", keyword: "em", expected: "<[em]>a</[em]>" },
    { text: "😀smile😀", keyword: "SMILE", expected: "😀[smile]😀" },
  ])("$text with $keyword shows $expected", ({ text, keyword, expected }) => {
    expect(shown(text, keyword)).toBe(expected);
  });

  it("keeps every character of the text exactly once", () => {
    const text = "AbAbAB, abab; İİ";
    const parts = highlightParts(text, "ab");
    expect(parts.map((part) => part.text).join("")).toBe(text);
    expect(parts.every((part) => part.text.length > 0)).toBe(true);
  });
});

describe("stripMarkup", () => {
  it.each([
    { snippet: "我们<em>唱</em>着歌", expected: "我们唱着歌" },
    { snippet: '<img src=x onerror="alert(1)">歌词', expected: "歌词" },
    { snippet: "<b><i>深</i></b>夜", expected: "深夜" },
    { snippet: "1 < 2 and 3", expected: "1 < 2 and 3" },
    { snippet: "a > b", expected: "a > b" },
    { snippet: "", expected: "" },
  ])("$snippet reads $expected", ({ snippet, expected }) => {
    expect(stripMarkup(snippet)).toBe(expected);
  });
});
