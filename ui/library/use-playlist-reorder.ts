import { useRef, useState, type DragEvent } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { describeError, PlaylistApi, queryKeys, type Playlist, type Song } from "../client";
import { moveSong, orderIds } from "./song-order";

export interface ReorderMessages {
  clear(): void;
  success(text: string): void;
  error(text: string): void;
}

export function playlistDetailKey(spaceId: number, playlistId: number | null) {
  return queryKeys.playlists("detail", spaceId, playlistId);
}

/**
 * Drag and drop of playlist rows, and its keyboard form (Alt+↑/↓ on a row). A
 * move shows the new order at once, saves the whole order in one call and puts
 * the old order back when the service refuses it.
 */
export function usePlaylistReorder(
  spaceId: number,
  playlistId: number,
  songs: readonly Song[],
  enabled: boolean,
  messages: ReorderMessages,
) {
  const client = useQueryClient();
  const [dragged, setDragged] = useState<string | null>(null);
  const [over, setOver] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  // The drag source also lives in a ref: drop can run before the render that follows dragstart.
  const draggedRef = useRef<string | null>(null);
  const canDrag = enabled && songs.length > 1 && !saving;

  function clearMarks() {
    draggedRef.current = null;
    setDragged(null);
    setOver(null);
  }

  function start(song: Song, event: DragEvent) {
    if (!canDrag) {
      event.preventDefault();
      return;
    }
    const id = String(song.id);
    draggedRef.current = id;
    setDragged(id);
    event.dataTransfer.effectAllowed = "move";
    event.dataTransfer.setData("text/plain", id);
  }

  function enter(song: Song, event: DragEvent) {
    if (!draggedRef.current) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "move";
    const id = String(song.id);
    setOver((current) => (current === id ? current : id));
  }

  function leave(song: Song, event: DragEvent) {
    const related = event.relatedTarget;
    if (related instanceof Node && event.currentTarget.contains(related)) return;
    const id = String(song.id);
    setOver((current) => (current === id ? null : current));
  }

  async function drop(song: Song, event: DragEvent) {
    event.preventDefault();
    const source = draggedRef.current;
    const next = source ? moveSong(songs, source, String(song.id)) : null;
    if (!next) {
      clearMarks();
      return;
    }
    await save(next);
  }

  /** Moves a song one place up (-1) or down (+1); false when it cannot move. */
  function step(song: Song, delta: -1 | 1): boolean {
    if (!canDrag) return false;
    const index = songs.findIndex((entry) => entry.id === song.id);
    const neighbour = songs[index + delta];
    if (index < 0 || !neighbour) return false;
    const next = moveSong(songs, String(song.id), String(neighbour.id));
    if (!next) return false;
    void save(next);
    return true;
  }

  async function save(next: Song[]) {
    const key = playlistDetailKey(spaceId, playlistId);
    const before = client.getQueryData<Playlist>(key);
    setSaving(true);
    messages.clear();
    clearMarks();
    // A read in flight would overwrite the moved row with the old order.
    void client.cancelQueries({ queryKey: key }, { revert: false });
    client.setQueryData<Playlist>(key, (old) => (old ? { ...old, songs: next } : old));
    try {
      await PlaylistApi.reorderSongs(playlistId, orderIds(next));
      messages.success("歌单顺序已更新。");
      void client.invalidateQueries({ queryKey: queryKeys.playlists() });
    } catch (failure) {
      if (before) client.setQueryData<Playlist>(key, before);
      messages.error(describeError(failure));
    } finally {
      setSaving(false);
      clearMarks();
    }
  }

  return { dragged, over, saving, canDrag, start, enter, leave, drop, step, end: clearMarks };
}
