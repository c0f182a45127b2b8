import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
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
