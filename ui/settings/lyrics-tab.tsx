import { LYRIC_FONT_SIZE_KEY, LYRIC_POSITION_KEY, MAX_FONT_SIZE, MIN_FONT_SIZE, playerStore, readFontSize, readLyricPosition, usePlayerStore, type LyricsPosition } from "../state";
import { SelectBox } from "../widgets";
import { Section, SwitchRow } from "./preference-tabs";
import { useTextSetting } from "./use-settings";

const POSITIONS: readonly { value: LyricsPosition; label: string }[] = [
  { value: "bottom", label: "屏幕底部" },
  { value: "top", label: "屏幕顶部" },
  { value: "center", label: "屏幕中部" },
];

/** Desktop lyrics: the window itself (through the player), the font size and the default position. */
export function LyricsTab() {
  const open = usePlayerStore((state) => state.desktopLyricsOpen);
  const [size, setSize] = useTextSetting(LYRIC_FONT_SIZE_KEY, (raw) => String(readFontSize(raw)));
  const [position, setPosition] = useTextSetting<LyricsPosition>(LYRIC_POSITION_KEY, readLyricPosition);

  return (
    <Section title="桌面歌词">
      <SwitchRow label="显示桌面歌词" checked={open} onChange={(on) => playerStore.getState().toggleDesktopLyrics(on)} />
      <label className="field">
        <span className="field-label">字号：{size}px</span>
        <input
          type="range"
          className="settings-slider"
          min={MIN_FONT_SIZE}
          max={MAX_FONT_SIZE}
          step={1}
          value={size}
          onChange={(event) => setSize(String(readFontSize(event.target.value)))}
        />
      </label>
      <div className="field settings-select">
        <span className="field-label">默认位置</span>
        <SelectBox
          value={position}
          options={POSITIONS}
          ariaLabel="桌面歌词默认位置"
          onChange={(value) => setPosition(readLyricPosition(value))}
        />
      </div>
    </Section>
  );
}
