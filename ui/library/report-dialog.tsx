import { useState } from "react";
import { describeError, REPORT_REASONS, ReportApi, type ReportReason } from "../client";
import type { CatalogueTarget } from "./delete-dialog";
import { DialogFrame } from "./dialog-frame";

const KIND_LABELS = { song: "歌曲", singer: "歌手", album: "专辑" } as const;
const TARGET_TYPES = { song: "SONG", singer: "SINGER", album: "ALBUM" } as const;
export const DESCRIPTION_LIMIT = 1000;
export const OTHER_NEEDS_TEXT = "选择“其他问题”时，请补充说明。";

/** Why a report cannot be sent yet, or "" when it can. */
export function reportRefusal(reason: ReportReason, description: string): string {
  return reason === "OTHER" && description.trim() === "" ? OTHER_NEEDS_TEXT : "";
}

export interface ReportDialogProps {
  target: CatalogueTarget;
  onClose(): void;
  onDone(text: string): void;
}

export function ReportDialog({ target, onClose, onDone }: ReportDialogProps) {
  const [reason, setReason] = useState<ReportReason>("COPYRIGHT");
  const [description, setDescription] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");

  async function submit() {
    const refusal = reportRefusal(reason, description);
    if (refusal) {
      setError(refusal);
      return;
    }
    setSaving(true);
    setError("");
    try {
      await ReportApi.create({
        targetType: TARGET_TYPES[target.kind],
        targetId: target.id,
        targetName: target.name,
        reason,
        description: description.trim(),
      });
      onClose();
      onDone("举报已提交，我们会保留线索并进入人工处理。");
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setSaving(false);
    }
  }

  return (
    <DialogFrame
      title="举报内容"
      busy={saving}
      onDismiss={onClose}
      error={error}
      wide
      actions={
        <button type="button" className="library-button is-primary" disabled={saving} onClick={() => void submit()}>
          {saving ? "提交中..." : "提交举报"}
        </button>
      }
    >
      <p className="report-target">
        {target.name} · {KIND_LABELS[target.kind]}
      </p>
      <div className="report-reasons" role="radiogroup" aria-label="举报原因">
        {REPORT_REASONS.map((option) => (
          <button
            key={option.reason}
            type="button"
            role="radio"
            aria-checked={reason === option.reason}
            className={reason === option.reason ? "report-reason is-active" : "report-reason"}
            onClick={() => setReason(option.reason)}
          >
            <strong>{option.label}</strong>
            <span>{option.description}</span>
          </button>
        ))}
      </div>
      <label className="edit-field">
        <span>补充说明</span>
        <textarea
          rows={4}
          maxLength={DESCRIPTION_LIMIT}
          placeholder="可以补充侵权线索、原因或希望平台处理的方式。"
          value={description}
          onChange={(event) => setDescription(event.target.value)}
        />
      </label>
      <p className="library-hint">举报会记录当前空间、举报对象和提交人。管理员会根据这些线索进行下架、驳回或进一步核查。</p>
    </DialogFrame>
  );
}
