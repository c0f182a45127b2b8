import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useOfflineSongsStore } from "../state";
import { OfflineSaveNotice } from "./offline-save-notice";

afterEach(() => useOfflineSongsStore.setState({ saving: null, message: "" }));

describe("offline save notice", () => {
  it("counts the songs while saving, then gives the outcome with each failed song until closed", () => {
    useOfflineSongsStore.setState({ saving: { done: 12, total: 40, failures: [], summary: "", running: true } });
    render(<OfflineSaveNotice />);
    expect(screen.getByText("离线保存中 12/40")).toBeTruthy();
    expect(screen.getByRole("button", { name: "停止" })).toBeTruthy();

    act(() =>
      useOfflineSongsStore.setState({
      saving: {
        done: 40,
        total: 40,
        failures: [{ title: "远方", reason: "歌曲已从服务器删除" }],
        summary: "已离线保存 39 首歌曲，1 首失败。",
        running: false,
      },
      }),
    );
    expect(screen.getByText("已离线保存 39 首歌曲，1 首失败。")).toBeTruthy();
    expect(screen.getByText("「远方」离线保存失败：歌曲已从服务器删除")).toBeTruthy();
    fireEvent.click(screen.getByTitle("关闭提示"));
    expect(screen.queryByText("已离线保存 39 首歌曲，1 首失败。")).toBeNull();
  });
});
