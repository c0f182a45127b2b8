import {
  bandLabel,
  CROSSFADE_MAX_SECONDS,
  DEFAULT_PRE_GAIN_DB,
  EQ_CHOICES,
  EQ_FREQUENCIES,
  EQ_GAIN_LIMIT,
  LOUDNESS_MODES,
  readLoudnessMode,
  useAudioEffectsStore,
  type EqualizerChoice,
} from "../state";
import { SelectBox } from "../widgets";
import { Section, SwitchRow } from "./preference-tabs";

function decibels(value: number): string {
  return `${value > 0 ? "+" : ""}${value.toFixed(1)} dB`;
}

/** "3 秒", or "关闭" for 0. */
function crossfadeText(seconds: number): string {
  return seconds > 0 ? `${seconds} 秒` : "关闭";
}

/** Sound: the ten-band equaliser with its pre-amplifier and presets, loudness levelling and crossfade. */
export function EffectsTab() {
  const equalizer = useAudioEffectsStore((state) => state.equalizer);
  const loudness = useAudioEffectsStore((state) => state.loudness);
  const crossfade = useAudioEffectsStore((state) => state.crossfade);
  const { setEqualizerEnabled, choosePreset, setBandGain, setPreamp, setLoudness, setCrossfadeSeconds, setGaplessWithinAlbum } =
    useAudioEffectsStore.getState();
  const off = !equalizer.enabled;

  return (
    <>
      <Section title="均衡器">
        <SwitchRow label="启用均衡器" note="对每一首歌生效，关闭时声音不经过任何滤波。" checked={equalizer.enabled} onChange={setEqualizerEnabled} />
        <div className="field settings-select">
          <span className="field-label">预设</span>
          <SelectBox
            value={equalizer.preset}
            options={EQ_CHOICES}
            ariaLabel="均衡器预设"
            disabled={off}
            onChange={(value) => choosePreset(value as EqualizerChoice)}
          />
        </div>
        <label className="field">
          <span className="field-label">前置放大：{decibels(equalizer.preamp)}</span>
          <input
            type="range"
            className="settings-slider"
            min={-EQ_GAIN_LIMIT}
            max={EQ_GAIN_LIMIT}
            step={0.5}
            value={equalizer.preamp}
            disabled={off}
            aria-label="前置放大"
            onChange={(event) => setPreamp(Number(event.target.value))}
          />
        </label>
        <div className="equalizer-bands" role="group" aria-label="均衡器频段">
          {EQ_FREQUENCIES.map((frequency, band) => {
            const gain = equalizer.gains[band] ?? 0;
            return (
              <label key={frequency} className="equalizer-band">
                <span className="equalizer-band-label">{bandLabel(frequency)}</span>
                <input
                  type="range"
                  className="equalizer-band-slider"
                  min={-EQ_GAIN_LIMIT}
                  max={EQ_GAIN_LIMIT}
                  step={0.5}
                  value={gain}
                  disabled={off}
                  aria-label={bandLabel(frequency)}
                  onChange={(event) => setBandGain(band, Number(event.target.value))}
                />
                <span className="equalizer-band-value">{decibels(gain)}</span>
              </label>
            );
          })}
        </div>
      </Section>
      <Section title="音量均衡">
        <div className="field settings-select">
          <span className="field-label">音量均衡</span>
          <SelectBox value={loudness} options={LOUDNESS_MODES} ariaLabel="音量均衡" onChange={(value) => setLoudness(readLoudnessMode(value))} />
        </div>
        <p className="settings-row-note">
          按歌曲或专辑读取文件里的 ReplayGain 响度信息，让每首歌听起来一样响；没有响度信息的歌曲降低 {-DEFAULT_PRE_GAIN_DB} dB 播放，任何歌曲都不会被放大到削波。
        </p>
      </Section>
      <Section title="交叉淡入淡出">
        <label className="field">
          <span className="field-label">交叉淡入淡出：{crossfadeText(crossfade.seconds)}</span>
          <input
            type="range"
            className="settings-slider"
            min={0}
            max={CROSSFADE_MAX_SECONDS}
            step={1}
            value={crossfade.seconds}
            aria-label="交叉淡入淡出"
            onChange={(event) => setCrossfadeSeconds(Number(event.target.value))}
          />
        </label>
        <p className="settings-row-note">上一首结束前的这几秒里，上一首渐弱、下一首渐强；关闭时歌曲之间无缝衔接。</p>
        <SwitchRow
          label="专辑内不交叉淡入淡出"
          note="同一专辑的相邻歌曲照原样无缝衔接。"
          checked={crossfade.gaplessWithinAlbum}
          disabled={crossfade.seconds === 0}
          onChange={setGaplessWithinAlbum}
        />
      </Section>
    </>
  );
}
