import { useState } from "react";
import { describeError } from "../client";
import { useCatalogueChanged } from "./catalogue-changes";

// What the singer and album editors share: the form's fields, the primary
// button and the save flow around the steps each editor orders its own way.

/** A form of text fields: the values, a setter per field and a labelled input per field. */
export function useRecordForm<F extends { [K in keyof F]: string }>(initial: () => F) {
  const [form, setForm] = useState<F>(initial);
  const set = (field: keyof F) => (value: string) => setForm((current) => ({ ...current, [field]: value }));
  const text = (field: keyof F, label: string, extra: { inputMode?: "numeric" } = {}) => (
    <label className="edit-field">
      <span>{label}</span>
      <input value={form[field]} inputMode={extra.inputMode} onChange={(event) => set(field)(event.target.value)} />
    </label>
  );
  return { form, set, text };
}

export function SaveButton({ saving, label, onSave }: { saving: boolean; label: string; onSave(): void }) {
  return (
    <button type="button" className="library-button is-primary" disabled={saving} onClick={onSave}>
      {saving ? "保存中..." : label}
    </button>
  );
}

export interface RecordSaveSteps<Body, Prepared> {
  create(body: Body): Promise<{ id?: number } | null | undefined>;
  update(id: number, body: Body): Promise<{ id?: number } | null | undefined>;
  /** The failure when the service answers a created record without its id. */
  missingId: string;
  /** Started before the record is written (a picture being encoded meanwhile). */
  prepare?(): Prepared;
  /** Everything after the record is written, in the editor's own order, before the dialog closes. */
  afterWrite(id: number, prepared: Prepared | undefined): Promise<void>;
  /** The error of a created record whose later steps failed, from the failure's text. */
  partialFailure(reason: string): string;
}

/**
 * Saving a singer or an album: a refusal stops it; a created record keeps its
 * id, so that saving again after its picture failed updates it instead of
 * creating another; the dialog closes and the library refreshes when all went.
 */
export function useRecordSave(recordId: number | null, onClose: () => void) {
  const changed = useCatalogueChanged();
  const [savedId, setSavedId] = useState<number | null>(recordId);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const creating = recordId === null;

  async function save<Body, Prepared>(checked: { body: Body } | { refusal: string }, steps: RecordSaveSteps<Body, Prepared>) {
    if ("refusal" in checked) {
      setError(checked.refusal);
      return;
    }
    setSaving(true);
    setError("");
    let id = savedId;
    let written = false;
    try {
      const prepared = steps.prepare?.();
      const saved = id === null ? await steps.create(checked.body) : await steps.update(id, checked.body);
      id = id ?? saved?.id ?? null;
      if (id === null) throw new Error(steps.missingId);
      written = true;
      setSavedId(id);
      await steps.afterWrite(id, prepared);
      onClose();
      changed();
    } catch (failure) {
      if (creating && written) {
        setError(steps.partialFailure(describeError(failure)));
        changed();
      } else {
        setError(describeError(failure));
      }
    } finally {
      setSaving(false);
    }
  }

  return { creating, saving, error, setError, save };
}
