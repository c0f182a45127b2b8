import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../state/fake-host";
import type { LocalSong } from "../state/local-songs";
import { clearRowCovers, KEPT_AFTER_SHOWN, rowCoverCount, SHOW_DELAY_MS, useRowCover } from "./row-covers";
import { apicFrame, id3, textFrame } from "../state/tag-fixtures";
import { clearParseCache } from "../state/tag-reader";

const JPEG = Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 0xff, 0xd9]);

function song(n: number, coverUrl = "blob:released"): LocalSong {
  const path = `/m/${n}.mp3`;
  return { id: path, sourceType: "local", localPath: path, title: `${n}`, fileSize: 100, modifiedAt: 5, fileFormat: "mp3", coverUrl };
}

function Cover({ song: item }: { song: LocalSong }) {
  const address = useRowCover(item);
  return <span data-testid={item.id}>{address}</span>;
}

function Rows({ songs }: { songs: LocalSong[] }) {
  return (
    <>
      {songs.map((item) => (
        <Cover key={item.id} song={item} />
      ))}
    </>
  );
}

async function settle(ms = SHOW_DELAY_MS + 10) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  // let the reads and their answers through
  for (let i = 0; i < 20; i += 1) await act(async () => await Promise.resolve());
}

describe("row covers", () => {
  let host: FakeHost;
  let made = 0;
  let revoked: string[];
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    host = installFakeHost();
    clearParseCache();
    clearRowCovers();
    made = 0;
    revoked = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:row-${(made += 1)}`);
    vi.spyOn(URL, "revokeObjectURL").mockImplementation((address) => void revoked.push(address));
    for (let n = 0; n < 200; n += 1) host.files.set(`/m/${n}.mp3`, id3([textFrame("TIT2", `${n}`), apicFrame("image/jpeg", JPEG)]));
  });
  afterEach(() => {
    host.remove();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("a row whose song address was released, or whose tags were read without keeping one, shows its embedded picture", async () => {
    const readWithout = { ...song(3, ""), localMetadataKey: "/m/3.mp3:100:5:mp3" };
    const view = render(<Rows songs={[song(1), song(2, ""), readWithout]} />);
    expect(view.getByTestId("/m/1.mp3").textContent).toBe("");
    await settle();
    expect(view.getByTestId("/m/1.mp3").textContent).toMatch(/^blob:row-/);
    expect(view.getByTestId("/m/3.mp3").textContent).toMatch(/^blob:row-/);
    // A song never read and without a picture reads nothing and keeps the placeholder.
    expect(view.getByTestId("/m/2.mp3").textContent).toBe("");
    expect(host.reads.sort()).toEqual(["/m/1.mp3", "/m/3.mp3"]);
  });

  it("rows scrolled past within the delay read nothing", async () => {
    const view = render(<Rows songs={[song(1), song(2)]} />);
    await settle(SHOW_DELAY_MS / 2);
    view.rerender(<Rows songs={[song(3)]} />);
    await settle();
    expect(host.reads).toEqual(["/m/3.mp3"]);
  });

  it("addresses of rows that left are released beyond the few kept, and memory stays bounded", async () => {
    const view = render(<Rows songs={[]} />);
    const pages = 10;
    const perPage = 20;
    for (let page = 0; page < pages; page += 1) {
      view.rerender(<Rows songs={Array.from({ length: perPage }, (_, i) => song(page * perPage + i))} />);
      await settle();
    }
    expect(made).toBe(pages * perPage);
    expect(rowCoverCount()).toBe(perPage + KEPT_AFTER_SHOWN);
    expect(revoked.length).toBe(made - rowCoverCount());
    // The last page is still on screen, with its own addresses.
    expect(view.getByTestId(`/m/${pages * perPage - 1}.mp3`).textContent).toMatch(/^blob:row-/);
  });

  it("rows shown while the list scrolls read nothing until the scrolling stops", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const view = render(<Rows songs={[song(1)]} />);
    for (let i = 0; i < 10; i += 1) {
      document.dispatchEvent(new Event("scroll"));
      await settle(50);
    }
    expect(host.reads).toEqual([]);
    await settle(SHOW_DELAY_MS + 10);
    expect(host.reads).toEqual(["/m/1.mp3"]);
    expect(view.getByTestId("/m/1.mp3").textContent).toBe("blob:row-1");
  });

  it("a picked file's song shows its own address", async () => {
    const picked = { ...song(1, "blob:picked"), browserObjectUrl: "blob:file" };
    const view = render(<Rows songs={[picked]} />);
    await settle();
    expect(view.getByTestId("/m/1.mp3").textContent).toBe("blob:picked");
    expect(host.reads).toEqual([]);
  });
});
