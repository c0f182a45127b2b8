import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const library = vi.hoisted(() => ({ singers: [] as { id: number; name: string }[] }));
const host = vi.hoisted(() => ({
  desktop: true,
  selectImportWorkspace: vi.fn(),
  scanImportWorkspace: vi.fn(),
  dropClaims: [] as ((entries: unknown[]) => void)[],
}));

vi.mock("../host", async (original) => ({
  ...(await original<typeof import("../host")>()),
  isDesktop: () => host.desktop,
  selectImportWorkspace: host.selectImportWorkspace,
  scanImportWorkspace: host.scanImportWorkspace,
  claimFileDrops: (handler: (entries: unknown[]) => void) => {
    host.dropClaims.push(handler);
    return () => host.dropClaims.splice(host.dropClaims.indexOf(handler), 1);
  },
}));
vi.mock("../client", async (original) => {
  const real = await original<typeof import("../client")>();
  return {
    ...real,
    SingerApi: { ...real.SingerApi, list: async () => library.singers },
    AlbumApi: { ...real.AlbumApi, list: async () => [] },
    SongApi: { ...real.SongApi, list: async () => ({ list: [], total: 0 }) },
  };
});

import { useSpaceStore } from "../state";
import { resetUploadDeps, setUploadDeps } from "./upload-deps";
import { UploadPage } from "./upload-page";
import { useUploadStore } from "./upload-store";

function renderPage(onPageChange = vi.fn()) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <UploadPage onPageChange={onPageChange} />
    </QueryClientProvider>,
  );
}

const scan = {
  directory: "/home/u/资料包",
  initialized: true,
  hasExcel: true,
  hasReadme: true,
  missingDirs: [],
  audioCount: 2,
  lyricCount: 0,
  artistImageCount: 0,
  albumImageCount: 0,
  otherImageCount: 0,
  totalFiles: 5,
  totalBytes: 2048,
  templateSongCount: 1,
  templateErrors: ["模板音频不存在：songs/a.mp3", "歌手模板第 2 行缺少歌手名", "专辑模板第 2 行发行年份无效：2004年", "第四个"],
  artists: [],
  albums: [],
  entries: [
    { path: "/home/u/资料包/songs/甲 - 一.mp3", fileName: "甲 - 一.mp3", fileSize: 1, modifiedAt: 0, fileFormat: "mp3", lyricPath: null, lyricBytes: null, title: null, singer: null, album: null },
    { path: "/home/u/资料包/songs/x.mp3", fileName: "x.mp3", fileSize: 1, modifiedAt: 0, fileFormat: "mp3", lyricPath: null, lyricBytes: null, title: "乙", singer: "丙", album: null },
  ],
};

beforeEach(async () => {
  localStorage.clear();
  library.singers = [];
  host.desktop = true;
  setUploadDeps({ readTags: async () => null, probeDuration: async () => undefined, findSongs: async () => [] });
  useSpaceStore.setState({ currentSpaceId: 5, role: "EDITOR" });
  await useUploadStore.getState().openSpace(5);
});
afterEach(() => resetUploadDeps());

describe("upload page", () => {
  it.each([
    ["甲", "没有找到歌手“甲”，请刷新音乐库后重试。"],
    ["专辑乙", "没有找到专辑“专辑乙”，请刷新音乐库后重试。"],
    ["歌一", "没有找到歌曲“歌一”，请刷新音乐库后重试。"],
  ])("a finished upload's %s that the library no longer has says so", async (name, text) => {
    useUploadStore.setState({ completed: [{ id: "1", title: "歌一", singer: "甲", album: "专辑乙", fileName: "a.mp3" }] });
    renderPage();
    await userEvent.click(screen.getByRole("button", { name }));
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it("opens a finished upload's singer found under another spelling of its name", async () => {
    library.singers = [{ id: 3, name: "  甲 " }];
    useUploadStore.setState({ completed: [{ id: "1", title: "歌一", singer: "甲", album: "", fileName: "a.mp3" }] });
    const onPageChange = vi.fn();
    renderPage(onPageChange);
    await userEvent.click(screen.getByRole("button", { name: "甲" }));
    await waitFor(() => expect(onPageChange).toHaveBeenCalledWith("library-singer-detail"));
  });

  it("shows a viewer only the read-only text", () => {
    useSpaceStore.setState({ role: "VIEWER" });
    renderPage();
    expect(screen.getByText("当前空间是只读权限，你可以浏览和播放音乐，但不能上传、整理或修改空间内容。")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "选择音频文件" })).toBeNull();
  });

  it("adds the entries of a workspace scan and reports its template errors", async () => {
    host.selectImportWorkspace.mockResolvedValue(scan.directory);
    host.scanImportWorkspace.mockResolvedValue(scan);
    renderPage();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "更多" }));
    await user.click(screen.getByRole("menuitem", { name: "资料包导入" }));
    await user.click(screen.getByRole("button", { name: "选择资料包文件夹" }));
    await screen.findByText("已识别资料包工作区。");
    await user.click(screen.getByRole("button", { name: "扫描资料包" }));
    await screen.findByText("资料包扫描完成，已加入 2 个音频到整理队列。");
    expect(screen.getByRole("alert")).toHaveTextContent(
      "资料模板有 4 个问题：模板音频不存在：songs/a.mp3；歌手模板第 2 行缺少歌手名；专辑模板第 2 行发行年份无效：2004年",
    );
    expect(useUploadStore.getState().items.map((item) => [item.title, item.singer, item.source])).toEqual([
      ["一", "甲", "package"],
      ["乙", "丙", "package"],
    ]);
  });

  it("takes audio dropped on the window into the queue as picked files, while it is shown", async () => {
    const { unmount } = render(
      <QueryClientProvider client={new QueryClient()}>
        <UploadPage onPageChange={vi.fn()} />
      </QueryClientProvider>,
    );
    expect(host.dropClaims).toHaveLength(1);
    host.dropClaims[0]([scan.entries[0]]);
    await waitFor(() =>
      expect(useUploadStore.getState().items.map((item) => [item.title, item.singer, item.source])).toEqual([["一", "甲", "songs"]]),
    );
    unmount();
    expect(host.dropClaims).toHaveLength(0);
  });

  it("keeps the primary button disabled while the only items are conflicts or skipped", async () => {
    await useUploadStore.getState().addEntries([{ path: "solo.mp3", fileName: "solo.mp3" }], "songs");
    renderPage();
    expect(await screen.findByRole("button", { name: "上传入库" })).toBeDisabled();
    expect(screen.getByText("缺少歌名或歌手，需要确认")).toBeInTheDocument();
  });

  it("a filter that hides the selected items keeps them selected for the batch editor", async () => {
    await useUploadStore.getState().addEntries(
      [
        { path: "/m/甲 - 一.mp3", fileName: "甲 - 一.mp3" },
        { path: "solo.mp3", fileName: "solo.mp3" },
      ],
      "songs",
    );
    renderPage();
    const user = userEvent.setup();
    const boxes = await screen.findAllByRole("checkbox", { name: "选择项目" });
    await user.click(boxes[0]);
    await user.click(screen.getByRole("button", { name: "更多筛选" }));
    await user.click(screen.getByRole("menuitem", { name: "信息不全" }));
    expect(screen.getByText("1 项")).toBeInTheDocument();
    // The file only lacks its singer: nothing conflicts with anything.
    expect(screen.getByText("信息不全", { selector: ".upload-tag" })).toBeInTheDocument();
    expect(screen.queryByText("冲突")).toBeNull();
    expect(screen.getByText("已选 1 项")).toBeInTheDocument();
    await user.type(screen.getByRole("textbox", { name: "批量设置歌手" }), "王菲");
    await user.click(screen.getByRole("button", { name: "应用修改" }));
    await waitFor(() => expect(useUploadStore.getState().items[0].singer).toBe("王菲"));
    expect(screen.getByText("已更新 1 个队列项目的歌手或专辑。")).toBeInTheDocument();
  });
});
