import type { EnumItem } from "../client";
import { SelectBox, onTabListKeyDown } from "../widgets";
import type { LibraryTab } from "../state";
import type { LibraryFilters } from "./use-library-data";

const TABS: { value: LibraryTab; label: string }[] = [
  { value: "songs", label: "歌曲" },
  { value: "singers", label: "歌手" },
  { value: "albums", label: "专辑" },
];

const INITIALS = [
  { value: "", label: "全部首字母" },
  ...Array.from({ length: 26 }, (_, i) => {
    const letter = String.fromCharCode(65 + i);
    return { value: letter, label: letter };
  }),
  { value: "#", label: "#" },
];

export interface LibraryToolbarProps {
  tab: LibraryTab;
  onTabChange(tab: LibraryTab): void;
  filters: LibraryFilters;
  onFiltersChange(filters: LibraryFilters): void;
  genres: EnumItem[];
  languages: EnumItem[];
  refreshing: boolean;
  onRefresh(): void;
  /** Opens an empty singer or album editor; given to editors on those tabs only. */
  onCreate?(): void;
}

export function LibraryToolbar(props: LibraryToolbarProps) {
  const { tab, filters, onFiltersChange } = props;
  const set = (field: keyof LibraryFilters, value: string) => onFiltersChange({ ...filters, [field]: value });
  const anyFilter = !!(filters.genre || filters.language || filters.initial);
  return (
    <div className="library-toolbar">
      <div className="library-tabs" role="tablist" onKeyDown={onTabListKeyDown}>
        {TABS.map((item) => (
          <button
            key={item.value}
            type="button"
            role="tab"
            aria-selected={tab === item.value}
            tabIndex={tab === item.value ? 0 : -1}
            className={tab === item.value ? "library-tab is-active" : "library-tab"}
            onClick={() => props.onTabChange(item.value)}
          >
            {item.label}
          </button>
        ))}
      </div>
      <button type="button" className="library-button" disabled={props.refreshing} onClick={props.onRefresh}>
        {props.refreshing ? "刷新中" : "刷新"}
      </button>
      {props.onCreate && tab !== "songs" && (
        <button type="button" className="library-button is-primary" onClick={props.onCreate}>
          {tab === "singers" ? "新建歌手" : "新建专辑"}
        </button>
      )}
      <input
        type="search"
        className="library-keyword"
        placeholder="筛选当前列表"
        aria-label="筛选当前列表"
        value={filters.keyword}
        onChange={(event) => set("keyword", event.target.value)}
      />
      <SelectBox
        value={filters.genre}
        options={[{ value: "", label: "全部流派" }, ...props.genres]}
        onChange={(value) => set("genre", value)}
        ariaLabel="按流派筛选"
      />
      {tab !== "albums" && (
        <SelectBox
          value={filters.language}
          options={[{ value: "", label: "全部语言" }, ...props.languages]}
          onChange={(value) => set("language", value)}
          ariaLabel="按语言筛选"
        />
      )}
      <SelectBox
        value={filters.initial}
        options={INITIALS}
        onChange={(value) => set("initial", value)}
        ariaLabel="按首字母筛选"
      />
      {anyFilter && (
        <button
          type="button"
          className="library-button"
          onClick={() => onFiltersChange({ ...filters, genre: "", language: "", initial: "" })}
        >
          清除条件
        </button>
      )}
    </div>
  );
}
