/** The collaboration log of a space, with date and type filters. */
import { SelectBox } from "../widgets";
import type { SpaceActivity } from "../state";
import { activityActionLabel, activityContent, activityTarget, formatActivityTime } from "./space-rules";

export const ACTIVITY_TYPES = [
  { value: "ALL", label: "全部类型" },
  { value: "SONG", label: "歌曲" },
  { value: "ALBUM", label: "专辑" },
  { value: "SINGER", label: "歌手" },
  { value: "PLAYLIST", label: "歌单" },
  { value: "MEMBER", label: "成员" },
  { value: "INVITATION", label: "邀请码" },
  { value: "SPACE", label: "空间资料" },
];

export interface ActivityFilters {
  startDate: string;
  endDate: string;
  type: string;
}

export interface ActivityEntryProps {
  activity: SpaceActivity;
  openingId: number | null;
  onOpen(activity: SpaceActivity): void;
  compact?: boolean;
}

/** One log entry: a button when it points at library content. */
export function ActivityEntry({ activity, openingId, onOpen, compact = false }: ActivityEntryProps) {
  const target = activityTarget(activity);
  const time = formatActivityTime(activity.createTime);
  const side =
    openingId === activity.id ? "打开中..." : target ? `${activityActionLabel(target.type)} · ${time}` : time;
  const inner = (
    <>
      <span className="space-dot" aria-hidden="true" />
      <span className="space-activity-text">
        <strong>{activity.title}</strong>
        {!compact && <span>{activityContent(activity)}</span>}
      </span>
      <span className="space-activity-side">{side}</span>
    </>
  );
  if (!target) return <li className="space-activity">{inner}</li>;
  return (
    <li>
      <button type="button" className="space-activity is-openable" disabled={openingId !== null} onClick={() => onOpen(activity)}>
        {inner}
      </button>
    </li>
  );
}

export interface ActivityTabProps {
  filters: ActivityFilters;
  onFilters(filters: ActivityFilters): void;
  onClear(): void;
  entries: SpaceActivity[];
  hasMore: boolean;
  loading: boolean;
  /** A load the user asked for (more entries, other filters) is running; the background poll is not one. */
  loadingMore: boolean;
  openingId: number | null;
  onOpen(activity: SpaceActivity): void;
  onMore(): void;
}

export function ActivityTab({ filters, onFilters, onClear, entries, hasMore, loading, loadingMore, openingId, onOpen, onMore }: ActivityTabProps) {
  return (
    <div className="space-tab-body">
      <div className="space-filters">
        <label className="field">
          <span className="field-label">开始日期</span>
          <input type="date" value={filters.startDate} onChange={(event) => onFilters({ ...filters, startDate: event.target.value })} />
        </label>
        <label className="field">
          <span className="field-label">结束日期</span>
          <input type="date" value={filters.endDate} onChange={(event) => onFilters({ ...filters, endDate: event.target.value })} />
        </label>
        <div className="field">
          <span className="field-label">类型</span>
          <SelectBox ariaLabel="空间动态类型" value={filters.type} options={ACTIVITY_TYPES} onChange={(type) => onFilters({ ...filters, type })} />
        </div>
        <button type="button" className="button secondary" onClick={onClear}>
          清空筛选
        </button>
      </div>
      {loading ? (
        <p className="space-empty">加载动态中...</p>
      ) : entries.length === 0 ? (
        <div className="space-empty">
          <strong>暂无空间动态</strong>
          <p>成员上传歌曲、加入空间、空间资料变更等协作记录会出现在这里。</p>
        </div>
      ) : (
        <>
          <ul className="space-activities">
            {entries.map((activity) => (
              <ActivityEntry key={activity.id} activity={activity} openingId={openingId} onOpen={onOpen} />
            ))}
          </ul>
          {hasMore ? (
            <button type="button" className="button secondary space-more" disabled={loadingMore} onClick={onMore}>
              {loadingMore ? "加载中..." : "加载更多动态"}
            </button>
          ) : (
            <p className="space-end">已经看到当前筛选下的全部动态</p>
          )}
        </>
      )}
    </div>
  );
}
