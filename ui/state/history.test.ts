import { describe, expect, it } from "vitest";
import { goBack, goForward, navigate, startHistory, type History } from "./history";
import type { PageId } from "./pages";

type Step = ["go", PageId] | ["back"] | ["forward"];

function run(steps: Step[]): History {
  return steps.reduce<History>((history, step) => {
    if (step[0] === "go") return navigate(history, step[1]);
    return step[0] === "back" ? goBack(history) : goForward(history);
  }, startHistory("library"));
}

describe("navigation stacks", () => {
  it.each<[string, Step[], History]>([
    ["navigating to the page shown changes nothing", [["go", "library"]], { page: "library", back: [], forward: [] }],
    ["back with an empty stack changes nothing", [["back"]], { page: "library", back: [], forward: [] }],
    ["forward with an empty stack changes nothing", [["forward"]], { page: "library", back: [], forward: [] }],
    [
      "back from A→B→C gives B with forward [C]",
      [["go", "my-music"], ["go", "upload"], ["back"]],
      { page: "my-music", back: ["library"], forward: ["upload"] },
    ],
    [
      "navigating after back empties the forward stack",
      [["go", "my-music"], ["go", "upload"], ["back"], ["go", "settings"]],
      { page: "settings", back: ["library", "my-music"], forward: [] },
    ],
    [
      "back twice then forward",
      [["go", "my-music"], ["go", "upload"], ["back"], ["back"], ["forward"]],
      { page: "my-music", back: ["library"], forward: ["upload"] },
    ],
    [
      "the same page twice records one entry",
      [["go", "spaces"], ["go", "spaces"]],
      { page: "spaces", back: ["library"], forward: [] },
    ],
  ])("%s", (_case, steps, expected) => {
    expect(run(steps)).toEqual(expected);
  });
});
