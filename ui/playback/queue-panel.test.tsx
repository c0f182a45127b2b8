import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { playerStore } from "../state/player-store";
import type { PlayerSong } from "../state";
import { QueuePanel, queueLengthText } from "./queue-panel";

const initial = playerStore.getState();
const song = (id: number, title: string, duration?: number): PlayerSong => ({ id, sourceType: "cloud", title, duration });
const songs = [song(1, "晴天", 269), song(2, "稻香", 223), song(3, "七里香")];

function titles(): string[] {
  return playerStore.getState().queue.map((entry) => entry.title);
}

beforeEach(() => {
  act(() => playerStore.setState({ ...initial, queue: songs, currentSong: songs[0], currentIndex: 0, queueOpen: true }));
});

describe("the queue panel", () => {
  it("shows each entry's duration and the queue's total length", () => {
    render(<QueuePanel />);
    const rows = screen.getAllByRole("listitem");
    expect(within(rows[0]).getByText("04:29")).toBeTruthy();
    expect(within(rows[2]).getByText("--:--")).toBeTruthy();
    expect(screen.getByText("总时长 8 分 12 秒")).toBeTruthy();
  });

  it.each<[string, number, string, string[], number]>([
    ["Alt+↓ moves the focused entry down", 0, "ArrowDown", ["稻香", "晴天", "七里香"], 1],
    ["Alt+↑ moves the focused entry up", 2, "ArrowUp", ["晴天", "七里香", "稻香"], 0],
    ["Alt+↑ on the first entry leaves the queue alone", 0, "ArrowUp", ["晴天", "稻香", "七里香"], 0],
  ])("%s, and the current song stays current", (_name, row, key, expected, current) => {
    render(<QueuePanel />);
    const target = screen.getAllByRole("listitem")[row];
    target.focus();
    fireEvent.keyDown(target, { key, altKey: true });
    expect(titles()).toEqual(expected);
    expect(playerStore.getState().currentSong?.title).toBe("晴天");
    expect(playerStore.getState().currentIndex).toBe(current);
  });

  it("dropping a dragged entry on another moves it there", () => {
    render(<QueuePanel />);
    const rows = screen.getAllByRole("listitem");
    const dataTransfer = { setData: () => {}, effectAllowed: "", dropEffect: "" };
    fireEvent.dragStart(rows[0], { dataTransfer });
    fireEvent.dragOver(rows[2], { dataTransfer });
    fireEvent.drop(rows[2], { dataTransfer });
    expect(titles()).toEqual(["稻香", "七里香", "晴天"]);
  });

  it("\"清空队列\" empties the queue and stops", () => {
    render(<QueuePanel />);
    fireEvent.click(screen.getByRole("button", { name: "清空队列" }));
    expect(titles()).toEqual([]);
    expect(playerStore.getState().currentSong).toBeNull();
    expect(screen.getByText("播放队列还是空的。")).toBeTruthy();
  });

  it.each([
    [492, "8 分 12 秒"],
    [59.6, "1 分 0 秒"],
    [3 * 3600 + 125, "3 小时 2 分钟"],
  ])("writes %s seconds as %s", (seconds, text) => {
    expect(queueLengthText(seconds)).toBe(text);
  });
});

describe("the queue panel on a queue of 10,000 songs", () => {
  const ROW = 48;
  const VISIBLE_ROWS = 10;
  const many = Array.from({ length: 10_000 }, (_, n) => song(n + 1, `歌曲 ${n + 1}`, 200));
  const current = 6_000;

  // jsdom lays nothing out: rows are ROW high, the list scrolls and shows
  // VISIBLE_ROWS of them, and a scroll of the list moves it at once.
  beforeEach(() => {
    const style = document.head.appendChild(document.createElement("style"));
    style.dataset.testid = "queue-list-style";
    style.textContent = ".queue-list { overflow-y: auto; }";
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.tagName === "LI" ? ROW : 0;
    });
    vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(function (this: Element) {
      return this.classList.contains("queue-list") ? ROW * VISIBLE_ROWS : 0;
    });
    vi.spyOn(Element.prototype, "scrollHeight", "get").mockImplementation(function (this: Element) {
      return this.classList.contains("queue-list") ? ROW * playerStore.getState().queue.length : 0;
    });
    HTMLElement.prototype.scrollTo = function (this: HTMLElement, options?: ScrollToOptions | number) {
      if (typeof options === "object" && options.top !== undefined) this.scrollTop = options.top;
      this.dispatchEvent(new Event("scroll"));
    } as HTMLElement["scrollTo"];
    act(() =>
      playerStore.setState({ ...initial, queue: many, currentSong: many[current], currentIndex: current, queueOpen: true }),
    );
  });
  afterEach(() => {
    document.head.querySelector("[data-testid='queue-list-style']")?.remove();
    vi.restoreAllMocks();
    delete (HTMLElement.prototype as Partial<HTMLElement>).scrollTo;
  });

  const shownTitles = () => screen.getAllByRole("listitem").map((row) => row.querySelector(".queue-title")?.textContent);

  it("puts only the rows around the current song in the document, scrolled to it", () => {
    render(<QueuePanel />);
    const rows = screen.getAllByRole("listitem");
    expect(rows.length).toBeLessThan(100);
    expect(screen.getByText("10000 首歌曲")).toBeTruthy();
    const active = rows.find((row) => row.getAttribute("aria-current") === "true");
    expect(active?.classList.contains("is-active")).toBe(true);
    expect(active?.querySelector(".queue-title")?.textContent).toBe(`歌曲 ${current + 1}`);
    expect(active?.getAttribute("aria-posinset")).toBe(String(current + 1));
    expect(active?.getAttribute("aria-setsize")).toBe("10000");
  });

  it("double clicking a row far down the queue plays it", () => {
    render(<QueuePanel />);
    const row = screen.getAllByRole("listitem").find((entry) => entry.getAttribute("aria-posinset") === String(current + 4));
    fireEvent.doubleClick(row!);
    expect(playerStore.getState().currentIndex).toBe(current + 3);
    expect(playerStore.getState().currentSong?.title).toBe(`歌曲 ${current + 4}`);
  });

  it("\"移出队列\" removes that entry and the list shows the rest", () => {
    render(<QueuePanel />);
    const row = screen.getAllByRole("listitem").find((entry) => entry.getAttribute("aria-posinset") === String(current + 3))!;
    fireEvent.click(within(row).getByRole("button", { name: "移出队列" }));
    expect(playerStore.getState().queue).toHaveLength(9_999);
    expect(shownTitles()).not.toContain(`歌曲 ${current + 3}`);
    expect(shownTitles()).toContain(`歌曲 ${current + 4}`);
    expect(screen.getByText("9999 首歌曲")).toBeTruthy();
    expect(screen.getAllByRole("listitem")[0].getAttribute("aria-setsize")).toBe("9999");
  });

  it("↓ moves the focus on past the rows in the document", () => {
    render(<QueuePanel />);
    const rows = screen.getAllByRole("listitem");
    const last = rows[rows.length - 1];
    const next = Number(last.getAttribute("aria-posinset")) + 1;
    last.focus();
    act(() => {
      fireEvent.keyDown(last, { key: "ArrowDown" });
    });
    expect(document.activeElement?.getAttribute("aria-posinset")).toBe(String(next));
    expect(document.activeElement?.querySelector(".queue-title")?.textContent).toBe(`歌曲 ${next}`);
  });

  it("a focused row scrolled far out of view by the wheel keeps the focus, and ↓ goes on from it", async () => {
    render(<QueuePanel />);
    const row = screen.getAllByRole("listitem").find((entry) => entry.getAttribute("aria-current") === "true")!;
    act(() => row.focus());
    const list = document.querySelector<HTMLElement>(".queue-list")!;
    list.scrollTop = 0;
    await act(async () => {
      list.dispatchEvent(new Event("scroll"));
    });
    expect(screen.getAllByRole("listitem")[0].getAttribute("aria-posinset")).toBe("1");
    expect(row.isConnected).toBe(true);
    expect(document.activeElement).toBe(row);
    act(() => {
      fireEvent.keyDown(row, { key: "ArrowDown" });
    });
    expect(document.activeElement?.getAttribute("aria-posinset")).toBe(String(current + 2));
  });
});
