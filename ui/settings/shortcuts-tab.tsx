import { FIXED_KEYS, SHORTCUTS } from "../state";
import { Section } from "./preference-tabs";

/** The list of the window's keys; none works while the focus is in a text field. */
export function ShortcutsTab() {
  const rows = [...SHORTCUTS.map(({ label, keys }) => ({ label, keys })), ...FIXED_KEYS];
  return (
    <Section title="快捷键">
      <p className="settings-row-note">在输入框中输入文字时，快捷键不会生效。</p>
      <dl className="settings-about settings-shortcuts">
        {rows.map(({ label, keys }) => (
          <div key={keys} className="settings-about-row">
            <dt>{label}</dt>
            <dd>
              <kbd>{keys}</kbd>
            </dd>
          </div>
        ))}
      </dl>
    </Section>
  );
}
