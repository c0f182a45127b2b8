/**
 * The window-wide keys of the main window as one table: what each key does,
 * how it is written on the settings page, and which presses it matches. The
 * player bar's listener runs the actions; the settings page lists the table.
 *
 * The keys keep clear of the desktop host's own: Ctrl+Q quits there, and the
 * web view binds none of the keys below.
 */

export type ShortcutAction =
  | "toggle-playing"
  | "previous"
  | "next"
  | "volume-up"
  | "volume-down"
  | "mute"
  | "seek-back"
  | "seek-forward"
  | "search"
  | "go-back"
  | "go-forward"
  | "immersive"
  | "queue";

interface KeyChord {
  /** `KeyboardEvent.key` (letters compared without case), or `code` when `byCode` is set. */
  key: string;
  byCode?: boolean;
  ctrl?: boolean;
  alt?: boolean;
  shift?: boolean;
}

export interface Shortcut {
  action: ShortcutAction;
  /** What the key does, as the settings page shows it. */
  label: string;
  /** The key as written on the settings page. */
  keys: string;
  chord: KeyChord;
}

export const SHORTCUTS: readonly Shortcut[] = [
  { action: "toggle-playing", label: "播放/暂停", keys: "Space", chord: { key: "Space", byCode: true } },
  { action: "previous", label: "上一曲", keys: "Ctrl+←", chord: { key: "ArrowLeft", ctrl: true } },
  { action: "next", label: "下一曲", keys: "Ctrl+→", chord: { key: "ArrowRight", ctrl: true } },
  { action: "volume-up", label: "音量增大 5%", keys: "Ctrl+↑", chord: { key: "ArrowUp", ctrl: true } },
  { action: "volume-down", label: "音量减小 5%", keys: "Ctrl+↓", chord: { key: "ArrowDown", ctrl: true } },
  { action: "mute", label: "静音/取消静音", keys: "M", chord: { key: "m" } },
  { action: "seek-back", label: "后退 5 秒", keys: "←", chord: { key: "ArrowLeft" } },
  { action: "seek-forward", label: "前进 5 秒", keys: "→", chord: { key: "ArrowRight" } },
  { action: "search", label: "搜索", keys: "Ctrl+F", chord: { key: "f", ctrl: true } },
  { action: "go-back", label: "后退到上一页", keys: "Alt+←", chord: { key: "ArrowLeft", alt: true } },
  { action: "go-forward", label: "前进到下一页", keys: "Alt+→", chord: { key: "ArrowRight", alt: true } },
  { action: "immersive", label: "打开/收起沉浸播放页", keys: "I", chord: { key: "i" } },
  { action: "queue", label: "打开/关闭播放队列", keys: "Q", chord: { key: "q" } },
];

/** Keys that are not in the table but that the listener also knows, listed on the settings page. */
export const FIXED_KEYS: readonly { label: string; keys: string }[] = [
  { label: "关闭沉浸播放页或播放队列", keys: "Esc" },
  { label: "退出 Sonwick（桌面版）", keys: "Ctrl+Q" },
];

export const VOLUME_STEP = 0.05;

export type KeyPress = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">;

function matches(chord: KeyChord, press: KeyPress): boolean {
  if (press.metaKey) return false;
  if (!!chord.ctrl !== press.ctrlKey || !!chord.alt !== press.altKey || !!chord.shift !== press.shiftKey) return false;
  if (chord.byCode) return press.code === chord.key;
  return press.key.length === 1 ? press.key.toLowerCase() === chord.key : press.key === chord.key;
}

/** The action of a key press, or null for a press the table does not hold. */
export function shortcutOf(press: KeyPress): ShortcutAction | null {
  return SHORTCUTS.find((shortcut) => matches(shortcut.chord, press))?.action ?? null;
}

/** Roles of controls that take keys themselves: the shared select box is a button with role combobox. */
const INPUT_ROLES = ["combobox", "listbox", "option", "textbox", "searchbox", "spinbutton", "slider"];
const INPUT_LIKE = [
  "input",
  "textarea",
  "select",
  "[contenteditable='true']",
  "[contenteditable='']",
  ...INPUT_ROLES.map((role) => `[role='${role}']`),
].join(", ");

/** A target inside an input, text area, select box or editable element keeps its keys. */
export function isInputLike(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return !!target.closest(INPUT_LIKE);
}

/** Asks the top bar to focus its search box. */
export const FOCUS_SEARCH_EVENT = "sonwick:focus-search";
