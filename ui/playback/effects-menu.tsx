import { useRef, useState } from "react";
import { SlidersHorizontal } from "lucide-react";
import {
  EQ_CHOICES,
  LOUDNESS_MODES,
  readLoudnessMode,
  SETTINGS_TAB_EVENT,
  SETTINGS_TAB_KEY,
  useAudioEffectsStore,
  useShellStore,
  writeSetting,
  type EqualizerChoice,
} from "../state";
import { IconButton, SelectBox } from "../widgets";
import { useCloseOnEscape } from "./use-close-on-escape";
import { useCloseOnOutsidePress } from "./use-close-on-outside-press";

/** The player bar's sound menu: equaliser on/off and preset, loudness levelling, and the way to all settings. */
export function EffectsMenu() {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  const equalizer = useAudioEffectsStore((state) => state.equalizer);
  const loudness = useAudioEffectsStore((state) => state.loudness);
  const { setEqualizerEnabled, choosePreset, setLoudness } = useAudioEffectsStore.getState();
  useCloseOnOutsidePress(open, [anchor], () => setOpen(false));
  useCloseOnEscape(open, () => setOpen(false));

  function openSettings() {
    setOpen(false);
    writeSetting(SETTINGS_TAB_KEY, "effects");
    window.dispatchEvent(new CustomEvent(SETTINGS_TAB_EVENT, { detail: "effects" }));
    useShellStore.getState().onPageChange("settings");
  }

  return (
    <div className="popover-anchor" ref={anchor}>
      <IconButton label="音效" aria-expanded={open} active={equalizer.enabled || loudness !== "off"} onClick={() => setOpen((shown) => !shown)}>
        <SlidersHorizontal size={18} aria-hidden="true" />
      </IconButton>
      {open && (
        <div className="player-popover effects-popover" role="dialog" aria-label="音效">
          <label className="effects-row">
            <span>均衡器</span>
            <input
              type="checkbox"
              role="switch"
              className="settings-switch"
              checked={equalizer.enabled}
              aria-checked={equalizer.enabled}
              onChange={(event) => setEqualizerEnabled(event.target.checked)}
            />
          </label>
          <SelectBox
            value={equalizer.preset}
            options={EQ_CHOICES}
            ariaLabel="均衡器预设"
            disabled={!equalizer.enabled}
            onChange={(value) => choosePreset(value as EqualizerChoice)}
          />
          <span className="effects-caption">音量均衡</span>
          <SelectBox value={loudness} options={LOUDNESS_MODES} ariaLabel="音量均衡" onChange={(value) => setLoudness(readLoudnessMode(value))} />
          <button type="button" className="link-button effects-more" onClick={openSettings}>
            更多音效设置
          </button>
        </div>
      )}
    </div>
  );
}
