import { describe, expect, it } from "vitest";
import { isInputLike, SHORTCUTS, shortcutOf, type KeyPress, type ShortcutAction } from "./shortcuts";

function press(key: string, mods: Partial<KeyPress> = {}): KeyPress {
  return { key, code: key === " " ? "Space" : "", ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods };
}

describe("the shortcut map", () => {
  it.each<[string, KeyPress, ShortcutAction | null]>([
    ["Space", press(" "), "toggle-playing"],
    ["Ctrl+←", press("ArrowLeft", { ctrlKey: true }), "previous"],
    ["Ctrl+→", press("ArrowRight", { ctrlKey: true }), "next"],
    ["Ctrl+↑", press("ArrowUp", { ctrlKey: true }), "volume-up"],
    ["Ctrl+↓", press("ArrowDown", { ctrlKey: true }), "volume-down"],
    ["M", press("m"), "mute"],
    ["M with Caps Lock", press("M"), "mute"],
    ["←", press("ArrowLeft"), "seek-back"],
    ["→", press("ArrowRight"), "seek-forward"],
    ["Ctrl+F", press("f", { ctrlKey: true }), "search"],
    ["Alt+←", press("ArrowLeft", { altKey: true }), "go-back"],
    ["Alt+→", press("ArrowRight", { altKey: true }), "go-forward"],
    ["I", press("i"), "immersive"],
    ["Q", press("q"), "queue"],
    ["Ctrl+Q, the host's quit key", press("q", { ctrlKey: true }), null],
    ["Ctrl+Alt+←", press("ArrowLeft", { ctrlKey: true, altKey: true }), null],
    ["Shift+←", press("ArrowLeft", { shiftKey: true }), null],
    ["Super+F", press("f", { metaKey: true }), null],
    ["F alone", press("f"), null],
    ["Ctrl+A, kept for the song tables", press("a", { ctrlKey: true }), null],
  ])("%s", (_name, event, action) => {
    expect(shortcutOf(event)).toBe(action);
  });

  it("gives every key one action", () => {
    const keys = SHORTCUTS.map((shortcut) => shortcut.keys);
    expect(new Set(keys).size).toBe(keys.length);
  });
});

describe("targets that keep their keys", () => {
  function element(html: string): Element {
    const host = document.createElement("div");
    host.innerHTML = html;
    document.body.append(host);
    return host.querySelector("[data-target]") ?? host.firstElementChild!;
  }

  it.each<[string, string, boolean]>([
    ["a text input", `<input data-target>`, true],
    ["a search input", `<input type="search" data-target>`, true],
    ["a text area", `<textarea data-target></textarea>`, true],
    ["a native select", `<select data-target></select>`, true],
    ["an editable element", `<div contenteditable="true" data-target></div>`, true],
    ["a span inside an editable element", `<div contenteditable=""><span data-target>词</span></div>`, true],
    ["the select box button", `<button role="combobox" data-target>全部</button>`, true],
    ["an option of a list", `<ul role="listbox"><li role="option" data-target>流行</li></ul>`, true],
    ["a slider", `<div role="slider" data-target></div>`, true],
    ["an ordinary button", `<button data-target>播放</button>`, false],
    ["a table row", `<table><tbody><tr data-target><td>晴天</td></tr></tbody></table>`, false],
  ])("%s: %s", (_name, html, expected) => {
    expect(isInputLike(element(html))).toBe(expected);
  });

  it("a target that is not an element is not input-like", () => {
    expect(isInputLike(window)).toBe(false);
    expect(isInputLike(null)).toBe(false);
  });
});
