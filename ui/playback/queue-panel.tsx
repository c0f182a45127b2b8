import { forwardRef } from "react";
import { X } from "lucide-react";
import { ImageWithPlaceholder, IconButton } from "../widgets";
import { sameQueueItem, singerLabel, usePlayerStore, useSongCover, type PlayerSong } from "../state";

/** "下一曲" for the first queued song, "待播 {k}" for the k-th after it, "" otherwise. */
export function nextUpBadge(song: PlayerSong, nextUpQueue: readonly PlayerSong[]): string {
  const position = nextUpQueue.findIndex((entry) => sameQueueItem(entry, song));
  if (position < 0) return "";
  return position === 0 ? "下一曲" : `待播 ${position + 1}`;
}

function QueueRow({ song, index, active, badge }: { song: PlayerSong; index: number; active: boolean; badge: string }) {
  const playAt = usePlayerStore((s) => s.playAt);
  const removeFromQueue = usePlayerStore((s) => s.removeFromQueue);
  const cover = useSongCover(song);
  return (
    <li
      className={active ? "queue-row is-active" : "queue-row"}
      title={badge ? `双击播放 · ${badge}` : "双击播放"}
      onDoubleClick={() => playAt(index)}
    >
      <ImageWithPlaceholder src={cover} kind="song" text={song.title} className="queue-cover" />
      <div className="queue-text">
        <span className="queue-title">{song.title}</span>
        <span className="queue-singer">{singerLabel(song)}</span>
      </div>
      {badge && <span className="queue-badge">{badge}</span>}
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
  return (
    <aside className="queue-panel" ref={ref} aria-label="播放队列">
      <header className="queue-head">
        <div>
          <h2>播放队列</h2>
          <span className="queue-count">{`${queue.length} 首歌曲`}</span>
        </div>
        <IconButton label="关闭播放队列" onClick={() => toggleQueue(false)}>
          <X size={16} aria-hidden="true" />
        </IconButton>
      </header>
      {queue.length === 0 ? (
        <p className="queue-empty">播放队列还是空的。</p>
      ) : (
        <ol className="queue-list">
          {queue.map((song, index) => (
            <QueueRow
              key={`${song.sourceType ?? "cloud"}:${String(song.id)}:${index}`}
              song={song}
              index={index}
              active={index === currentIndex}
              badge={nextUpBadge(song, nextUpQueue)}
            />
          ))}
        </ol>
      )}
    </aside>
  );
});
