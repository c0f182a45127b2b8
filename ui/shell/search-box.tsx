import "../assets/search-edit.css";
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Search } from "lucide-react";
import { describeError, queryKeys, SearchApi, useSessionStore } from "../client";
import {
  asCloudSongs,
  FOCUS_SEARCH_EVENT,
  playerStore,
  useCurrentSpaceId,
  useDetailStore,
  usePlaylistDetailStore,
  useSearchKeywordStore,
  type PageId,
} from "../state";
import { playOffline, playsOffline } from "../library";
import { quickSections, type QuickChoice } from "./quick-results";
import { useSettledText } from "./use-settled-text";

export const QUICK_RESULT_COUNT = 5;

export interface SearchBoxProps {
  onPageChange(page: PageId): void;
}

/**
 * The top bar's search box. While the user types, a panel shows quick results
 * of the settled keyword; Enter, the search button or "查看全部搜索结果" opens
 * the results page. Answers are kept per keyword, so an answer for an older
 * keyword never shows while a newer one is typed.
 */
export function SearchBox({ onPageChange }: SearchBoxProps) {
  const isLoggedIn = useSessionStore((state) => state.isLoggedIn);
  const spaceId = useCurrentSpaceId();
  const [text, setText] = useState("");
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const settled = useSettledText(text);
  const root = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const panelId = useId();
  const trimmed = text.trim();

  // The text stays while the user browses, and goes with the session.
  useEffect(() => {
    if (isLoggedIn) return;
    setText("");
    setOpen(false);
    if (useSearchKeywordStore.getState().keyword) useSearchKeywordStore.getState().clear();
  }, [isLoggedIn]);

  const quick = useQuery({
    queryKey: queryKeys.globalSearch(spaceId, settled),
    queryFn: () => SearchApi.global(settled, QUICK_RESULT_COUNT),
    enabled: isLoggedIn && settled !== "",
  });

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      if (event.target instanceof Node && root.current?.contains(event.target)) return;
      setOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown);
    return () => document.removeEventListener("pointerdown", onPointerDown);
  }, [open]);

  useEffect(() => {
    const focus = () => {
      input.current?.focus();
      input.current?.select();
    };
    window.addEventListener(FOCUS_SEARCH_EVENT, focus);
    return () => window.removeEventListener(FOCUS_SEARCH_EVENT, focus);
  }, []);

  // The panel shows the settled keyword's answer only; while typing runs ahead
  // of it, the panel says it is searching.
  const current = settled === trimmed;
  const sections = useMemo(() => (current && quick.data ? quickSections(quick.data) : []), [current, quick.data]);
  const choices = useMemo(
    () => sections.flatMap((section) => section.items.filter((item) => item.choice).map((item) => item.key)),
    [sections],
  );
  useEffect(() => setActive(-1), [settled, quick.data]);

  function submit() {
    if (!trimmed || !useSessionStore.getState().isLoggedIn) return;
    useSearchKeywordStore.getState().setKeyword(trimmed);
    setOpen(false);
    onPageChange("search-results");
  }

  function choose(choice: QuickChoice) {
    setOpen(false);
    switch (choice.kind) {
      case "song":
        // Results still on screen when the service goes away play by the
        // offline rule, as the song tables do.
        if (playsOffline()) playOffline(choice.songs, choice.index);
        else playerStore.getState().setQueueAndPlay(asCloudSongs(choice.songs), choice.index);
        return;
      case "singer":
        useDetailStore.getState().openSinger(choice.singer);
        onPageChange("library-singer-detail");
        return;
      case "album":
        useDetailStore.getState().openAlbum(choice.album);
        onPageChange("library-album-detail");
        return;
      case "playlist":
        usePlaylistDetailStore.getState().openPlaylist(choice.playlist.id);
        onPageChange("playlist-detail");
        return;
    }
  }

  const showPanel = open && isLoggedIn && trimmed !== "";
  // Keyboard: arrows walk the choosable items and "查看全部搜索结果" (the last
  // position), Enter chooses the highlighted one or submits, Escape closes.
  const positions = choices.length + (sections.length > 0 ? 1 : 0);

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === "Escape") {
      setOpen(false);
      return;
    }
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      if (!showPanel || positions === 0) return;
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      const states = positions + 1;
      setActive((index) => ((((index + 1 + step) % states) + states) % states) - 1);
      return;
    }
    if (event.key === "Enter") {
      event.preventDefault();
      const key = active >= 0 ? choices[active] : undefined;
      const item = key ? sections.flatMap((section) => section.items).find((entry) => entry.key === key) : undefined;
      if (item?.choice) choose(item.choice);
      else submit();
    }
  }

  let panel = null;
  if (showPanel) {
    let body;
    if (!current || (quick.isPending && quick.fetchStatus !== "idle")) body = <p className="quick-status">搜索中...</p>;
    else if (quick.isError) body = <p className="quick-status">{describeError(quick.error)}</p>;
    else if (sections.length === 0) body = <p className="quick-status">{`没有找到“${settled || trimmed}”相关内容`}</p>;
    else {
      body = (
        <>
          {sections.map((section) => (
            <section key={section.title} className="quick-section">
              <h3>{section.title}</h3>
              <ul>
                {section.items.map((item) => {
                  const lines = (
                    <>
                      <span className="quick-mark" aria-hidden="true">
                        {item.mark}
                      </span>
                      <span className="quick-lines">
                        <strong>{item.line1}</strong>
                        <small>{item.line2}</small>
                      </span>
                    </>
                  );
                  const choice = item.choice;
                  if (!choice) {
                    return (
                      <li key={item.key}>
                        <div className="quick-item is-static">{lines}</div>
                      </li>
                    );
                  }
                  const isActive = choices[active] === item.key;
                  return (
                    <li key={item.key}>
                      <button
                        type="button"
                        className={isActive ? "quick-item is-active" : "quick-item"}
                        onClick={() => choose(choice)}
                      >
                        {lines}
                      </button>
                    </li>
                  );
                })}
              </ul>
            </section>
          ))}
        </>
      );
    }
    panel = (
      <div className="quick-panel" id={panelId}>
        {body}
        <button
          type="button"
          className={active === choices.length && sections.length > 0 ? "quick-all is-active" : "quick-all"}
          onClick={submit}
        >
          查看全部搜索结果
        </button>
      </div>
    );
  }

  return (
    <div className="search-box" ref={root} data-no-drag onMouseDown={(event) => event.stopPropagation()}>
      <div className="search-box-field">
        <input
          ref={input}
          type="search"
          role="combobox"
          aria-autocomplete="list"
          value={text}
          disabled={!isLoggedIn}
          placeholder={isLoggedIn ? "搜索音乐、歌手、专辑、歌单" : "登录后搜索云端音乐"}
          aria-label="搜索"
          aria-expanded={showPanel}
          aria-controls={showPanel ? panelId : undefined}
          onFocus={() => setOpen(true)}
          onChange={(event) => {
            setText(event.target.value);
            setOpen(true);
          }}
          onKeyDown={onKeyDown}
        />
        <button
          type="button"
          className="search-box-submit"
          title="搜索"
          aria-label="搜索"
          disabled={!isLoggedIn || trimmed === ""}
          onClick={submit}
        >
          <Search size={16} aria-hidden="true" />
        </button>
      </div>
      {panel}
    </div>
  );
}
