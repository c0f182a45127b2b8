import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { readCloseBehavior } from "../state/window-actions";
import { AboutTab, PlaybackTab } from "./preference-tabs";

beforeEach(() => localStorage.clear());

describe("PlaybackTab > 关闭主窗口时", () => {
  it.each([
    [null, "每次询问"],
    ["quit", "退出程序"],
    ["minimize", "最小化到任务栏"],
    ["something", "每次询问"],
  ])("a stored %s shows %s", (stored, label) => {
    if (stored !== null) localStorage.setItem("music.closeBehavior", stored);
    render(<PlaybackTab />);
    expect(screen.getByRole("combobox", { name: "关闭主窗口时" })).toHaveTextContent(label);
  });

  it.each([
    ["最小化到任务栏", "minimize", "minimize"],
    ["退出程序", "quit", "quit"],
    ["每次询问", "ask", "ask"],
  ])("choosing %s stores %s, which the close button then follows", (label, stored, behaviour) => {
    localStorage.setItem("music.closeBehavior", stored === "ask" ? "quit" : "ask");
    render(<PlaybackTab />);
    fireEvent.click(screen.getByRole("combobox", { name: "关闭主窗口时" }));
    fireEvent.click(screen.getByRole("option", { name: label }));
    expect(localStorage.getItem("music.closeBehavior")).toBe(stored);
    expect(readCloseBehavior()).toBe(behaviour);
  });
});

describe("PlaybackTab > 最小化到托盘", () => {
  function desktopWithTray(shown: boolean) {
    window.__SONWICK_DESKTOP__ = true;
    window.__SONWICK_IPC__ = {
      label: "main",
      invoke: async (command: string) => (command === "tray_available" ? shown : null),
      listen: () => () => {},
      onCloseRequested: () => () => {},
    };
  }

  afterEach(() => {
    delete window.__SONWICK_DESKTOP__;
    delete window.__SONWICK_IPC__;
  });

  it("is offered where the desktop shows the tray item, and stored when chosen", async () => {
    desktopWithTray(true);
    render(<PlaybackTab />);
    fireEvent.click(screen.getByRole("combobox", { name: "关闭主窗口时" }));
    fireEvent.click(await screen.findByRole("option", { name: "最小化到托盘" }));
    expect(localStorage.getItem("music.closeBehavior")).toBe("tray");
    expect(readCloseBehavior()).toBe("tray");
  });

  it("is not offered without a tray, nor in the browser", async () => {
    desktopWithTray(false);
    render(<PlaybackTab />);
    fireEvent.click(screen.getByRole("combobox", { name: "关闭主窗口时" }));
    expect(await screen.findByRole("option", { name: "退出程序" })).toBeInTheDocument();
    expect(screen.queryByRole("option", { name: "最小化到托盘" })).toBeNull();
  });
});

describe("AboutTab", () => {
  it("shows the client, the built version and its build date", () => {
    render(<AboutTab />);
    const rows = [...document.querySelectorAll(".settings-about-row")].map((row) => [
      row.querySelector("dt")?.textContent,
      row.querySelector("dd")?.textContent,
    ]);
    expect(rows.map(([label]) => label)).toEqual(["客户端", "版本", "构建日期", "定位"]);
    expect(rows[1][1]).toMatch(/^\d+\.\d+\.\d+$/);
    expect(rows[2][1]).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(screen.queryByText("develop")).toBeNull();
  });
});
