import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactElement } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  songUpdate: vi.fn(),
  songRemove: vi.fn(),
  replaceFiles: vi.fn(),
  singerCreate: vi.fn(),
  singerUpdate: vi.fn(),
  singerDetail: vi.fn(),
  uploadAvatar: vi.fn(),
  report: vi.fn(),
}));

vi.mock("../client", async (original) => {
  const real = await original<typeof import("../client")>();
  return {
    ...real,
    SongApi: { ...real.SongApi, update: api.songUpdate, remove: api.songRemove, replaceFiles: api.replaceFiles },
    SingerApi: {
      ...real.SingerApi,
      create: api.singerCreate,
      update: api.singerUpdate,
      detail: api.singerDetail,
      uploadAvatar: api.uploadAvatar,
    },
    ReportApi: { create: api.report },
  };
});
vi.mock("./avatar-encode", () => ({
  cropAvatar: (file: File) => Promise.resolve(new File(["jpeg"], file.name.replace(/\..*$/, "-avatar.jpg"))),
  prepareAvatar: () => null,
  releaseAvatar: () => undefined,
}));

import { playerStore, type PlayerSong } from "../state";
import { albumBody } from "./album-editor";
import { DeleteDialog } from "./delete-dialog";
import { canRename, RenameDialog, renameBody } from "./rename-dialog";
import { ReportDialog, reportRefusal } from "./report-dialog";
import { SingerEditor } from "./singer-editor";
import { SongEditor } from "./song-editor";

const song = { id: 7, title: "晴天", singerId: 3, singerName: "周杰伦", albumId: 9, genre: "POP", language: "ZH" };

function show(dialog: ReactElement) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const invalidated = vi.spyOn(client, "invalidateQueries");
  render(<QueryClientProvider client={client}>{dialog}</QueryClientProvider>);
  return { invalidated };
}

beforeEach(() => {
  Object.values(api).forEach((fn) => fn.mockReset());
  playerStore.setState({ queue: [], nextUpQueue: [], currentSong: null, currentIndex: -1, playing: false });
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
});

describe("rename", () => {
  it.each([
    { name: "晴天", saving: false, enabled: false, why: "the same title" },
    { name: "  晴天  ", saving: false, enabled: false, why: "the same title after trimming" },
    { name: "   ", saving: false, enabled: false, why: "an empty name" },
    { name: "雨天", saving: true, enabled: false, why: "a save in flight" },
    { name: "雨天", saving: false, enabled: true, why: "a new name" },
  ])("the save button with $why is enabled: $enabled", ({ name, saving, enabled }) => {
    expect(canRename(name, "晴天", saving)).toBe(enabled);
  });

  it("sends the trimmed title with the song's own singer, album, genre and language", () => {
    expect(renameBody(song, " 雨天 ")).toEqual({ title: "雨天", singerId: "3", albumId: "9", genre: "POP", language: "ZH" });
    expect(renameBody({ id: 1, title: "x" }, "y")).toEqual({ title: "y" });
  });

  it("keeps the dialog open with the error when the save fails", async () => {
    api.songUpdate.mockRejectedValue(new Error("HTTP 409: 名称冲突"));
    const onClose = vi.fn();
    show(<RenameDialog song={song} onClose={onClose} onDone={vi.fn()} />);
    const button = screen.getByRole("button", { name: "保存名称" });
    expect(button).toBeDisabled();
    fireEvent.change(screen.getByLabelText("歌曲名称"), { target: { value: "雨天" } });
    expect(button).toBeEnabled();
    fireEvent.click(button);
    expect(await screen.findByRole("alert")).toHaveTextContent("名称冲突");
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("delete", () => {
  it("a deleted song leaves the queue and the queue plays on with the next song", async () => {
    api.songRemove.mockResolvedValue(undefined);
    const queue: PlayerSong[] = [
      { id: 6, title: "前", sourceType: "cloud" },
      { id: 7, title: "晴天", sourceType: "cloud" },
      { id: 7, title: "晴天（本地）", sourceType: "local" },
      { id: 8, title: "后", sourceType: "cloud" },
    ];
    playerStore.setState({ queue, currentIndex: 1, currentSong: queue[1], playing: true });
    const onDone = vi.fn();
    const { invalidated } = show(<DeleteDialog target={{ kind: "song", id: 7, name: "晴天" }} onClose={vi.fn()} onDone={onDone} />);
    expect(screen.getByText("确定删除歌曲「晴天」吗？删除后会从当前空间移除。")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "确认删除" }));
    await waitFor(() => expect(onDone).toHaveBeenCalledWith("歌曲已删除"));
    const state = playerStore.getState();
    expect(state.queue.map((entry) => entry.title)).toEqual(["前", "晴天（本地）", "后"]);
    expect(state.currentSong?.title).toBe("晴天（本地）");
    expect(state.playing).toBe(true);
    expect(invalidated.mock.calls.map(([filters]) => filters?.queryKey)).toEqual([
      ["cloud", "songs"],
      ["cloud", "singers"],
      ["cloud", "albums"],
    ]);
  });

  it("a failed delete leaves the item and says why", async () => {
    api.songRemove.mockRejectedValue(new Error("HTTP 403: Forbidden"));
    const queue: PlayerSong[] = [{ id: 7, title: "晴天", sourceType: "cloud" }];
    playerStore.setState({ queue, currentIndex: 0, currentSong: queue[0] });
    const onClose = vi.fn();
    show(<DeleteDialog target={{ kind: "song", id: 7, name: "晴天" }} onClose={onClose} onDone={vi.fn()} />);
    fireEvent.click(screen.getByRole("button", { name: "确认删除" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Forbidden");
    expect(onClose).not.toHaveBeenCalled();
    expect(playerStore.getState().queue).toHaveLength(1);
  });
});

describe("report", () => {
  it.each([
    { reason: "OTHER" as const, description: "  ", refusal: "选择“其他问题”时，请补充说明。" },
    { reason: "OTHER" as const, description: "重复上传", refusal: "" },
    { reason: "COPYRIGHT" as const, description: "", refusal: "" },
  ])("$reason with “$description” refuses with “$refusal”", ({ reason, description, refusal }) => {
    expect(reportRefusal(reason, description)).toBe(refusal);
  });

  it("sends the target, the reason and the trimmed description", async () => {
    api.report.mockResolvedValue(undefined);
    const onDone = vi.fn();
    show(<ReportDialog target={{ kind: "album", id: 20, name: "叶惠美" }} onClose={vi.fn()} onDone={onDone} />);
    expect(screen.getByText("叶惠美 · 专辑")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("radio", { name: /垃圾信息/ }));
    fireEvent.change(screen.getByLabelText("补充说明"), { target: { value: " 封面是广告 " } });
    fireEvent.click(screen.getByRole("button", { name: "提交举报" }));
    await waitFor(() => expect(onDone).toHaveBeenCalledWith("举报已提交，我们会保留线索并进入人工处理。"));
    expect(api.report).toHaveBeenCalledWith({
      targetType: "ALBUM",
      targetId: 20,
      targetName: "叶惠美",
      reason: "SPAM",
      description: "封面是广告",
    });
  });
});

describe("album form", () => {
  const form = { title: " 叶惠美 ", singerId: "", publishYear: "", company: "", genre: "", description: "" };
  it.each([
    { change: { title: "  " }, expected: { refusal: "请填写专辑名称" } },
    { change: { publishYear: "2003年" }, expected: { refusal: "发行年份需要填写数字" } },
    { change: {}, expected: { body: { title: "叶惠美" } } },
    {
      change: { singerId: "3", publishYear: " 2003 ", company: " 杰威尔 ", description: " 简介 " },
      expected: { body: { title: "叶惠美", singerId: 3, publishYear: 2003, company: "杰威尔", description: "简介" } },
    },
  ])("with $change gives $expected", ({ change, expected }) => {
    const result = albumBody({ ...form, ...change });
    if ("body" in result) expect(JSON.parse(JSON.stringify(result))).toEqual(expected);
    else expect(result).toEqual(expected);
  });
});

describe("song editor", () => {
  it("data saved but the file replacement failed says which part failed", async () => {
    api.songUpdate.mockResolvedValue(undefined);
    api.replaceFiles.mockRejectedValue(new Error("HTTP 413: "));
    show(<SongEditor song={song} singers={[{ id: 3, name: "周杰伦" }]} albums={[]} onClose={vi.fn()} onDone={vi.fn()} />);
    const input = screen.getByText("替换音乐文件（可选）").parentElement!.querySelector("input")!;
    fireEvent.change(input, { target: { files: [new File(["x"], "新版.flac", { type: "audio/flac" })] } });
    expect(screen.getByText("已选择：新版.flac")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "保存歌曲" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("歌曲资料已保存，但文件替换失败：当前空间容量不足");
    expect(api.songUpdate).toHaveBeenCalledWith(7, { title: "晴天", singerId: "3", albumId: "9", genre: "POP", language: "ZH" });
  });
});

describe("song editor > clearing 风格 and 语种", () => {
  it.each([
    ["emptied", "", "  ", { genre: "", language: "" }],
    ["changed", " 摇滚 ", "粤语", { genre: "摇滚", language: "粤语" }],
  ])("%s fields are sent as they are now", async (_name, genre, language, expected) => {
    api.songUpdate.mockResolvedValue(undefined);
    const onDone = vi.fn();
    show(<SongEditor song={song} singers={[]} albums={[]} onClose={vi.fn()} onDone={onDone} />);
    fireEvent.change(screen.getByLabelText("风格"), { target: { value: genre } });
    fireEvent.change(screen.getByLabelText("语种"), { target: { value: language } });
    fireEvent.click(screen.getByRole("button", { name: "保存歌曲" }));
    await waitFor(() => expect(onDone).toHaveBeenCalledWith("歌曲信息已更新"));
    expect(api.songUpdate).toHaveBeenCalledWith(7, expect.objectContaining(expected));
  });
});

describe("song editor > file choices", () => {
  it("uses the app's own buttons, the browser's file inputs stay hidden", () => {
    show(<SongEditor song={song} singers={[]} albums={[]} onClose={vi.fn()} onDone={vi.fn()} />);
    const inputs = [...document.querySelectorAll<HTMLInputElement>("input[type=file]")];
    expect(inputs.map((input) => [input.getAttribute("aria-label"), input.hidden])).toEqual([
      ["替换音乐文件（可选）", true],
      ["替换歌词文件（可选）", true],
    ]);
    const click = vi.spyOn(inputs[1], "click").mockImplementation(() => undefined);
    fireEvent.click(screen.getAllByRole("button", { name: "选择文件" })[1]);
    expect(click).toHaveBeenCalledTimes(1);
    fireEvent.change(inputs[1], { target: { files: [new File(["[00:01]晴"], "晴天.lrc")] } });
    expect(screen.getByText("已选择：晴天.lrc")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "取消选择" }));
    expect(screen.getByText("不选择则保留当前歌词")).toBeInTheDocument();
  });
});

describe("singer editor", () => {
  it("a created singer whose avatar upload failed stays open on it and saving again updates it", async () => {
    api.singerCreate.mockResolvedValue({ id: 41, name: "新歌手" });
    api.uploadAvatar.mockRejectedValueOnce(new Error("NoSuchBucket")).mockResolvedValueOnce(undefined);
    api.singerUpdate.mockResolvedValue({ id: 41, name: "新歌手" });
    api.singerDetail.mockRejectedValue(new Error("HTTP 500"));
    const onDone = vi.fn();
    const onClose = vi.fn();
    const { invalidated } = show(<SingerEditor singer={null} onClose={onClose} onDone={onDone} />);
    fireEvent.click(screen.getByRole("button", { name: "创建歌手" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("请填写歌手名称");
    fireEvent.change(screen.getByLabelText("歌手名称"), { target: { value: " 新歌手 " } });
    fireEvent.change(screen.getByLabelText("选择图片"), { target: { files: [new File(["x"], "notes.txt", { type: "text/plain" })] } });
    expect(screen.getByRole("alert")).toHaveTextContent("请选择图片文件作为歌手头像");
    fireEvent.change(screen.getByLabelText("选择图片"), { target: { files: [new File(["x"], "照片.png", { type: "image/png" })] } });
    expect(screen.getByLabelText("裁剪宽度")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "创建歌手" }));
    expect(await screen.findByText(/歌手已创建，但头像上传失败：.*请直接再次保存重试头像。/)).toBeInTheDocument();
    expect(invalidated).toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "创建歌手" }));
    await waitFor(() => expect(onDone).toHaveBeenCalledWith("歌手已创建"));
    expect(api.singerCreate).toHaveBeenCalledTimes(1);
    expect(api.singerUpdate).toHaveBeenCalledWith(41, { name: "新歌手" });
    expect(api.uploadAvatar.mock.calls[1][1].name).toBe("照片-avatar.jpg");
    expect(onClose).toHaveBeenCalled();
  });

  it("says how to crop only once an image is chosen", () => {
    const hint = "拖动裁剪框选择位置，拖拽边缘或角点调整宽高。";
    show(<SingerEditor singer={null} onClose={vi.fn()} onDone={vi.fn()} />);
    expect(screen.queryByText(hint)).toBeNull();
    expect(screen.getByText("未选择头像图片")).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText("选择图片"), { target: { files: [new File(["x"], "照片.png", { type: "image/png" })] } });
    expect(screen.getByText(hint)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "移除图片" }));
    expect(screen.queryByText(hint)).toBeNull();
  });
});
