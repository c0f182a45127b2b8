import { Cloud, FolderDown, Heart, Layers, Palette, PanelLeftClose, PanelLeftOpen, Settings, UploadCloud, type LucideIcon } from "lucide-react";
import {
  litSidebarEntry,
  SETTINGS_TAB_EVENT,
  SETTINGS_TAB_KEY,
  themeLabel,
  useSpaceStore,
  type PageId,
  type Theme,
} from "../state";
import { SpaceSwitcher } from "../spaces";

export interface SidebarProps {
  page: PageId;
  collapsed: boolean;
  theme: Theme;
  onPageChange(page: PageId): void;
  onToggleCollapsed(): void;
}

const ENTRIES = [
  { page: "library", label: "云端音乐库", Icon: Cloud },
  { page: "my-music", label: "我的音乐", Icon: Heart },
  { page: "local-downloads", label: "本地与下载", Icon: FolderDown },
  { page: "upload", label: "上传与整理", Icon: UploadCloud },
] as const;

const READ_ONLY_UPLOAD = "当前空间为只读权限，不能上传与整理";

interface SidebarButtonProps {
  Icon: LucideIcon;
  /** Text beside the icon while the sidebar is expanded. */
  label: string;
  collapsed: boolean;
  title?: string;
  ariaLabel?: string;
  active?: boolean;
  disabled?: boolean;
  onClick(): void;
}

/** One button of the navigation or the footer: an icon, and its label while expanded. */
function SidebarButton({ Icon, label, collapsed, title, ariaLabel, active = false, disabled, onClick }: SidebarButtonProps) {
  return (
    <button
      type="button"
      className={`nav-item${active ? " is-active" : ""}`}
      aria-current={active ? "page" : undefined}
      aria-label={ariaLabel}
      title={title}
      disabled={disabled}
      onClick={onClick}
    >
      <Icon size={18} aria-hidden="true" />
      {!collapsed && <span>{label}</span>}
    </button>
  );
}

export function Sidebar({ page, collapsed, theme, onPageChange, onToggleCollapsed }: SidebarProps) {
  const role = useSpaceStore((state) => state.role);
  const lit = litSidebarEntry(page);

  function openSettings() {
    localStorage.setItem(SETTINGS_TAB_KEY, "server");
    window.dispatchEvent(new CustomEvent(SETTINGS_TAB_EVENT, { detail: "server" }));
    onPageChange("settings");
  }

  return (
    <aside className={`sidebar${collapsed ? " is-collapsed" : ""}`}>
      {/* The desktop host drags the window from a press on a data-drag-region. */}
      <div className="brand" data-drag-region>
        <div className="brand-mark" aria-hidden="true">
          <svg viewBox="0 0 32 32" width="32" height="32">
            <defs>
              <linearGradient id="brand-gradient" x1="0" y1="0" x2="1" y2="1">
                <stop offset="0" stopColor="var(--accent)" />
                <stop offset="1" stopColor="var(--accent-2)" />
              </linearGradient>
            </defs>
            <rect width="32" height="32" rx="9" fill="url(#brand-gradient)" />
            <path d="M12 21.5a3 3 0 1 1-1.6-2.66V9.6l10-2.1v10.9a3 3 0 1 1-1.6-2.66V10.3l-6.8 1.45v9.75Z" fill="#fff" />
          </svg>
        </div>
        {!collapsed && (
          <div className="brand-text">
            <span className="brand-title">Sonwick</span>
            <span className="brand-subtitle">Music Cloud</span>
          </div>
        )}
      </div>

      {collapsed ? (
        <button type="button" className="nav-item space-mini" title="空间" aria-label="空间" onClick={() => onPageChange("spaces")}>
          <Layers size={18} />
        </button>
      ) : (
        <SpaceSwitcher onManage={() => onPageChange("spaces")} />
      )}

      <nav className="nav" aria-label="主导航">
        {ENTRIES.map(({ page: target, label, Icon }) => {
          const readOnly = target === "upload" && role === "VIEWER";
          return (
            <SidebarButton
              key={target}
              Icon={Icon}
              label={label}
              collapsed={collapsed}
              title={readOnly ? READ_ONLY_UPLOAD : collapsed ? label : undefined}
              active={lit === target}
              disabled={readOnly}
              onClick={() => onPageChange(target)}
            />
          );
        })}
      </nav>

      <div className="sidebar-footer">
        <SidebarButton
          Icon={Palette}
          label="皮肤管理"
          collapsed={collapsed}
          title={`皮肤管理（当前：${themeLabel(theme)}）`}
          active={lit === "skins"}
          onClick={() => onPageChange("skins")}
        />
        <SidebarButton
          Icon={Settings}
          label="设置"
          collapsed={collapsed}
          // Expanded, the label reads the same, and a tooltip below it would
          // cover the collapse toggle.
          title={collapsed ? "设置" : undefined}
          active={lit === "settings"}
          onClick={openSettings}
        />
        <SidebarButton
          Icon={collapsed ? PanelLeftOpen : PanelLeftClose}
          label="收起侧栏"
          collapsed={collapsed}
          title={collapsed ? "展开侧栏" : "收起侧栏"}
          ariaLabel={collapsed ? "展开" : "收起侧栏"}
          onClick={onToggleCollapsed}
        />
      </div>
    </aside>
  );
}
