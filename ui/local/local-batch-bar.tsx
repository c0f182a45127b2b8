import { playerStore, type LocalSong } from "../state";

/** The actions for the selected local songs: they play, play next or join the queue. */
export function LocalBatchBar({ songs, onClear }: { songs: LocalSong[]; onClear(): void }) {
  if (songs.length === 0) return null;
  const buttons = [
    { label: "播放所选", action: () => playerStore.getState().setQueueAndPlay(songs, 0) },
    { label: "下一首播放", action: () => songs.forEach((song) => playerStore.getState().playNextAfterCurrent(song)) },
    { label: "加入播放队列", action: () => playerStore.getState().appendToQueue(songs) },
  ];
  return (
    <div className="library-batch-bar" role="toolbar" aria-label="所选歌曲的操作">
      <span className="library-batch-count">{`已选择 ${songs.length} 首`}</span>
      {buttons.map((button) => (
        <button key={button.label} type="button" className="library-button" onClick={button.action}>
          {button.label}
        </button>
      ))}
      <button type="button" className="library-button" onClick={onClear}>
        取消选择
      </button>
    </div>
  );
}
