import { forwardRef, useLayoutEffect, useRef, useState, type DragEvent, type KeyboardEvent } from "react";
import { ListX, X } from "lucide-react";
import { formatDuration } from "../client";
import { ImageWithPlaceholder, IconButton, VirtualList, type VirtualItemProps, type VirtualListHandle } from "../widgets";
import { queueLength, sameQueueItem, singerLabel, usePlayerStore, useSongCover, type PlayerSong } from "../state";

/** "下一曲" for the first queued song, "待播 {k}" for the k-th after it, "" otherwise. */
export function nextUpBadge(song: PlayerSong, nextUpQueue: readonly PlayerSong[]): string {
  const position = nextUpQueue.findIndex((entry) => sameQueueItem(entry, song));
  if (position < 0) return "";
  return position === 0 ? "下一曲" : `待播 ${position + 1}`;
}

/** The queue's summed length: hours and minutes from an hour on, else minutes and seconds. */
export function queueLengthText(seconds: number): string {
  const whole = Math.round(seconds);
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  if (hours > 0) return `${hours} 小时 ${minutes} 分钟`;
  return `${minutes} 分 ${whole % 60} 秒`;
}

/** Keys of the rows: the song's, with a count for a song the queue holds twice. */
function rowKeys(queue: readonly PlayerSong[]): string[] {
  const seen = new Map<string, number>();
  return queue.map((song) => {
    const key = `${song.sourceType ?? "cloud"}:${String(song.id)}`;
    const count = seen.get(key) ?? 0;
    seen.set(key, count + 1);
    return count === 0 ? key : `${key}#${count}`;
  });
}

interface QueueRowProps {
  itemProps: VirtualItemProps;
  song: PlayerSong;
  index: number;
  count: number;
  active: boolean;
  badge: string;
  dragOver: boolean;
  /** The focus goes to the row at `to`, once the queue is drawn again when `moved`. */
  onMoved(to: number, moved: boolean): void;
  drag: {
    start(index: number): void;
    over(index: number, event: DragEvent): void;
    drop(index: number): void;
    end(): void;
  };
}

function QueueRow({ itemProps, song, index, count, active, badge, dragOver, onMoved, drag }: QueueRowProps) {
  const playAt = usePlayerStore((s) => s.playAt);
  const removeFromQueue = usePlayerStore((s) => s.removeFromQueue);
  const moveInQueue = usePlayerStore((s) => s.moveInQueue);
  const cover = useSongCover(song);

  // Alt+↑/↓ moves the entry, ↑/↓ moves the focus, Enter plays, Delete removes.
  function onKeyDown(event: KeyboardEvent<HTMLLIElement>) {
    if (event.target !== event.currentTarget) return;
    const up = event.key === "ArrowUp";
    const down = event.key === "ArrowDown";
    if ((up || down) && event.altKey && !event.ctrlKey) {
      const to = index + (up ? -1 : 1);
      if (to < 0 || to >= count) return event.preventDefault();
      event.preventDefault();
      onMoved(to, true);
      moveInQueue(index, to);
    } else if ((up || down) && !event.altKey && !event.ctrlKey) {
      event.preventDefault();
      onMoved(Math.min(count - 1, Math.max(0, index + (up ? -1 : 1))), false);
    } else if (event.key === "Enter") {
      event.preventDefault();
      playAt(index);
    } else if (event.key === "Delete") {
      event.preventDefault();
      onMoved(Math.min(index, count - 2), true);
      removeFromQueue(index);
    }
  }

  const classes = ["queue-row", active && "is-active", dragOver && "is-drop-target"].filter(Boolean).join(" ");
  return (
    <li
      {...itemProps}
      className={classes}
      aria-current={active ? "true" : undefined}
      title={badge ? `双击播放 · ${badge}` : "双击播放"}
      tabIndex={0}
      draggable
      aria-label={`${song.title}，第 ${index + 1} 首，Alt+↑/↓ 调整顺序`}
      onDoubleClick={() => playAt(index)}
      onKeyDown={onKeyDown}
      onDragStart={(event) => {
        event.dataTransfer.effectAllowed = "move";
        event.dataTransfer.setData("text/plain", String(index));
        drag.start(index);
      }}
      onDragOver={(event) => drag.over(index, event)}
      onDrop={(event) => {
        event.preventDefault();
        drag.drop(index);
      }}
      onDragEnd={drag.end}
    >
      <ImageWithPlaceholder src={cover} kind="song" text={song.title} className="queue-cover" />
      <div className="queue-text">
        <span className="queue-title">{song.title}</span>
        <span className="queue-singer">{singerLabel(song)}</span>
      </div>
      {badge && <span className="queue-badge">{badge}</span>}
      <span className="queue-duration">{formatDuration(song.duration)}</span>
      <IconButton
        className="icon-button queue-remove"
        label="移出队列"
        onClick={(event) => {
          event.stopPropagation();
          removeFromQueue(index);
        }}
        onDoubleClick={(event) => event.stopPropagation()}
      >
        <X size={15} aria-hidden="true" />
      </IconButton>
    </li>
  );
}

export const QueuePanel = forwardRef<HTMLElement>(function QueuePanel(_props, ref) {
  const queue = usePlayerStore((s) => s.queue);
  const nextUpQueue = usePlayerStore((s) => s.nextUpQueue);
  const currentIndex = usePlayerStore((s) => s.currentIndex);
  const toggleQueue = usePlayerStore((s) => s.toggleQueue);
  const clearQueue = usePlayerStore((s) => s.clearQueue);
  const moveInQueue = usePlayerStore((s) => s.moveInQueue);
  const list = useRef<VirtualListHandle>(null);
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const [dragOver, setDragOver] = useState<number | null>(null);

  const drag = {
    start: (index: number) => setDragFrom(index),
    over: (index: number, event: DragEvent) => {
      if (dragFrom === null) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "move";
      if (dragOver !== index) setDragOver(index);
    },
    drop: (index: number) => {
      if (dragFrom !== null) moveInQueue(dragFrom, index);
      setDragFrom(null);
      setDragOver(null);
    },
    end: () => {
      setDragFrom(null);
      setDragOver(null);
    },
  };
  // A moved row is put at its new place in the document, which takes the
  // focus from it; the focus follows it there once the queue is drawn.
  const focusAfterDraw = useRef<number | null>(null);
  useLayoutEffect(() => {
    if (focusAfterDraw.current === null) return;
    list.current?.focusIndex(focusAfterDraw.current);
    focusAfterDraw.current = null;
  });
  const onMoved = (to: number, moved: boolean) => {
    if (moved) focusAfterDraw.current = to;
    else list.current?.focusIndex(to);
  };
  // Opened, the panel shows the current song in the middle of the list.
  const openedAt = useRef(currentIndex);
  useLayoutEffect(() => {
    list.current?.scrollToIndex(openedAt.current, "center");
  }, []);
  const keys = rowKeys(queue);

  return (
    <aside className="queue-panel" ref={ref} aria-label="播放队列">
      <header className="queue-head">
        <div>
          <h2>播放队列</h2>
          <span className="queue-count">{`${queue.length} 首歌曲`}</span>
          {queue.length > 0 && <span className="queue-length">{`总时长 ${queueLengthText(queueLength(queue))}`}</span>}
        </div>
        <div className="queue-head-actions">
          {queue.length > 0 && (
            <IconButton label="清空队列" onClick={clearQueue}>
              <ListX size={16} aria-hidden="true" />
            </IconButton>
          )}
          <IconButton label="关闭播放队列" onClick={() => toggleQueue(false)}>
            <X size={16} aria-hidden="true" />
          </IconButton>
        </div>
      </header>
      {queue.length === 0 ? (
        <p className="queue-empty">播放队列还是空的。</p>
      ) : (
        <div className="queue-list">
          <VirtualList
            ref={list}
            className="queue-rows"
            items={queue}
            rowKey={(_song, index) => keys[index]}
            renderItem={(song, index, itemProps) => (
              <QueueRow
                key={keys[index]}
                itemProps={itemProps}
                song={song}
                index={index}
                count={queue.length}
                active={index === currentIndex}
                badge={nextUpBadge(song, nextUpQueue)}
                dragOver={dragOver === index && dragFrom !== index}
                onMoved={onMoved}
                drag={drag}
              />
            )}
          />
        </div>
      )}
    </aside>
  );
});
