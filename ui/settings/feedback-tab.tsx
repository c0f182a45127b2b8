import { useState } from "react";
import { describeError } from "../client";
import { FEEDBACK_TYPES, feedbackProblem } from "./account-rules";
import { Section, type TabProps } from "./preference-tabs";
import { FeedbackApi, type FeedbackType } from "./user-api";

/** The feedback form: a type, a title, the details and an optional contact. */
export function FeedbackTab({ onNotice }: TabProps) {
  const [type, setType] = useState<FeedbackType>("BUG");
  const [title, setTitle] = useState("");
  const [content, setContent] = useState("");
  const [contact, setContact] = useState("");
  const [error, setError] = useState("");
  const [sending, setSending] = useState(false);

  async function submit() {
    if (sending) return;
    const problem = feedbackProblem({ title, content });
    setError(problem);
    if (problem) return;
    setSending(true);
    try {
      await FeedbackApi.create({ type, title: title.trim(), content: content.trim(), contact: contact.trim() });
      setTitle("");
      setContent("");
      setContact("");
      setType("BUG");
      onNotice("反馈已提交，将进入人工处理队列。");
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setSending(false);
    }
  }

  return (
    <Section title="意见反馈">
      <p className="settings-hint">
        遇到问题或有改进想法，可以在这里告诉我们，反馈会进入人工处理队列。针对某首歌曲、歌手或专辑的侵权投诉，请在该条目的右键菜单中使用“举报”。
      </p>
      <div className="settings-choice-grid" role="radiogroup" aria-label="反馈类型">
        {FEEDBACK_TYPES.map((option) => (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={type === option.value}
            className={`settings-choice${type === option.value ? " is-active" : ""}`}
            onClick={() => setType(option.value)}
          >
            <span className="settings-choice-title">{option.label}</span>
            <span className="settings-choice-note">{option.note}</span>
          </button>
        ))}
      </div>
      <label className="field">
        <span className="field-label">标题</span>
        <input value={title} maxLength={120} placeholder="简单描述一下问题或建议" onChange={(event) => setTitle(event.target.value)} />
      </label>
      <label className="field">
        <span className="field-label">详细说明</span>
        <textarea
          className="settings-textarea"
          value={content}
          maxLength={2000}
          rows={6}
          placeholder="可以写复现步骤、期望效果、当前不舒服的地方，越具体越好。"
          onChange={(event) => setContent(event.target.value)}
        />
      </label>
      <label className="field">
        <span className="field-label">联系方式（可选）</span>
        <input
          value={contact}
          maxLength={200}
          placeholder="微信、邮箱或手机号，方便需要时追问"
          onChange={(event) => setContact(event.target.value)}
        />
      </label>
      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
      <div className="settings-actions">
        <button type="button" className="button primary" disabled={sending} onClick={() => void submit()}>
          {sending ? "提交中..." : "提交反馈"}
        </button>
      </div>
    </Section>
  );
}
