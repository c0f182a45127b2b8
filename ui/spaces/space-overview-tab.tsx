/** The overview tab of the space detail page: figures, recent uploads and the latest log entries. */
import type { Song } from "../client";
import { asCloudSongs, useSongCover, type Space, type SpaceActivity, type SpaceStats } from "../state";
import { ActivityEntry } from "./space-activity-tab";
import { Figure } from "./space-widgets";

export interface OverviewTabProps {
  space: Space;
  isCurrent: boolean;
  ownerView: boolean;
  stats: SpaceStats | undefined;
  statsLoading: boolean;
  memberCount: number;
  membersLoading: boolean;
  membersFailed: boolean;
  activities: SpaceActivity[];
  hasMoreActivities: boolean;
  activitiesLoading: boolean;
  songs: Song[];
  songsLoading: boolean;
  switching: boolean;
  openingId: number | null;
  onCapacity(): void;
  onLibrary(): void;
  onSwitch(): void;
  onPlay(index: number): void;
  onAllActivities(): void;
  onOpenActivity(activity: SpaceActivity): void;
}

function RecentSong({ song, onPlay }: { song: Song; onPlay(): void }) {
  const [cloud] = asCloudSongs([song]);
  const cover = useSongCover(cloud);
  return (
    <li>
      <button type="button" className="space-song" onClick={onPlay}>
        {cover ? <img className="space-song-cover" src={cover} alt="" /> : <span className="space-song-cover" aria-hidden="true" />}
        <span className="space-song-text">
          <strong>{song.title}</strong>
          <span>
            {song.singerName || "未知歌手"}
            {song.albumTitle || song.albumName ? ` · ${song.albumTitle || song.albumName}` : ""}
          </span>
        </span>
      </button>
    </li>
  );
}

export function OverviewTab(props: OverviewTabProps) {
  const { space, isCurrent, ownerView, stats, statsLoading, songs, songsLoading, activities } = props;
  const dash = (a: number | undefined, b: number | undefined) => (stats ? `${a ?? 0} / ${b ?? 0}` : "-");
  const members = props.membersLoading ? "加载中" : props.membersFailed ? "-" : `${props.memberCount} 人`;
  const recent = props.activitiesLoading
    ? "加载中"
    : activities.length > 0
      ? `${activities.length}${props.hasMoreActivities ? "+" : ""} 条`
      : "暂无";

  let songBody;
  if (!isCurrent) {
    songBody = (
      <div className="space-switch-hint">
        <strong>切换到此空间后查看最近上传</strong>
        <p>歌曲接口会按当前空间读取数据，为避免展示错空间内容，需要先切换空间。</p>
        <button type="button" className="button primary" disabled={props.switching} onClick={props.onSwitch}>
          {props.switching ? "切换中..." : "切换到此空间"}
        </button>
      </div>
    );
  } else if (songsLoading) {
    songBody = <p className="space-empty">加载最近歌曲中...</p>;
  } else if (songs.length === 0) {
    songBody = <p className="space-empty">当前空间还没有歌曲。</p>;
  } else {
    songBody = (
      <ul className="space-songs">
        {songs.map((song, index) => (
          <RecentSong key={song.id} song={song} onPlay={() => props.onPlay(index)} />
        ))}
      </ul>
    );
  }

  return (
    <div className="space-tab-body">
      <div className="space-overview-figures">
        <Figure label="歌曲数量" value={statsLoading ? "加载中" : `${stats?.songCount ?? space.songCount ?? 0} 首`} />
        <Figure label="歌手 / 专辑" value={dash(stats?.singerCount, stats?.albumCount)} />
        <Figure label="歌单 / 收藏" value={dash(stats?.playlistCount, stats?.favoriteCount)} />
        <Figure
          label="容量使用"
          value={`${stats?.storageUsedFormatted ?? space.storageUsedFormatted} / ${stats?.storageLimitFormatted ?? space.storageLimitFormatted}`}
        >
          {ownerView && (
            <button type="button" className="button link small" onClick={props.onCapacity}>
              调整容量
            </button>
          )}
        </Figure>
        <Figure label="成员数量" value={members} />
        <Figure label="最近动态" value={recent} />
      </div>
      <div className="space-overview-panels">
        <section className="space-panel">
          <div className="space-panel-head">
            <div>
              <h3>最近上传</h3>
              <p>
                {isCurrent
                  ? songs.length > 0
                    ? "空间里最新加入的歌曲"
                    : "上传歌曲后会出现在这里"
                  : "切换到这个空间后，可以查看它的最新歌曲"}
              </p>
            </div>
            <button type="button" className="button secondary small" disabled={props.switching} onClick={props.onLibrary}>
              {isCurrent ? "去乐库" : props.switching ? "切换中..." : "切换后去乐库"}
            </button>
          </div>
          {songBody}
        </section>
        <section className="space-panel">
          <div className="space-panel-head">
            <div>
              <h3>最新动态</h3>
              <p>{activities.length > 0 ? "协作记录会沉淀在这里" : "还没有协作记录"}</p>
            </div>
            <button type="button" className="button secondary small" onClick={props.onAllActivities}>
              查看全部
            </button>
          </div>
          {props.activitiesLoading ? (
            <p className="space-empty">加载动态中...</p>
          ) : activities.length === 0 ? (
            <p className="space-empty">成员上传、编辑、邀请等记录会出现在这里。</p>
          ) : (
            <ul className="space-activities">
              {activities.slice(0, 4).map((activity) => (
                <ActivityEntry key={activity.id} activity={activity} openingId={props.openingId} onOpen={props.onOpenActivity} compact />
              ))}
            </ul>
          )}
        </section>
      </div>
    </div>
  );
}
