/** Checks that run before the account and feedback forms talk to the service. */
import type { FeedbackType } from "./user-api";

export const DELETE_CONFIRM_TEXT = "注销账号";

export const FEEDBACK_TYPES: readonly { value: FeedbackType; label: string; note: string }[] = [
  { value: "BUG", label: "问题反馈", note: "页面异常、黑屏、播放失败、接口报错等。" },
  { value: "FEATURE", label: "功能建议", note: "希望增加或调整某个产品能力。" },
  { value: "EXPERIENCE", label: "体验优化", note: "样式、交互、文案、流程不顺手。" },
  { value: "OTHER", label: "其他", note: "暂时不好归类的反馈。" },
];

export interface FeedbackFields {
  title: string;
  content: string;
}

/** The refusal of a feedback form, or "" when it may be sent. */
export function feedbackProblem({ title, content }: FeedbackFields): string {
  if (!title.trim()) return "请填写反馈标题。";
  if (!content.trim()) return "请填写反馈内容。";
  return "";
}

export interface PasswordFields {
  oldPassword: string;
  newPassword: string;
  confirmPassword: string;
}

/** The refusal of a password change, in the order the user meets them, or "". */
export function passwordProblem(signedIn: boolean, fields: PasswordFields): string {
  if (!signedIn) return "请先登录后再修改密码。";
  if (!fields.oldPassword) return "请输入原密码。";
  if (Array.from(fields.newPassword).length < 6) return "新密码至少需要 6 位。";
  if (fields.confirmPassword !== fields.newPassword) return "两次输入的新密码不一致。";
  return "";
}

export interface DeletionFields {
  phone: string;
  password: string;
  confirmText: string;
}

/** Phone input as typed, without blanks. */
export function phoneInput(text: string): string {
  return text.replace(/\s+/g, "");
}

export function deletionConfirmed(confirmText: string): boolean {
  return confirmText.trim() === DELETE_CONFIRM_TEXT;
}

/** The refusal of an account deletion, in the order the user meets them, or "". */
export function deletionProblem(signedIn: boolean, signedInPhone: string, fields: DeletionFields): string {
  if (!signedIn) return "请先登录后再注销账号。";
  const phone = phoneInput(fields.phone);
  if (!phone) return "请输入当前账号手机号。";
  if (signedInPhone && phone !== signedInPhone) return "输入的手机号与当前登录账号不一致。";
  if (!fields.password) return "请输入当前账号密码。";
  if (!deletionConfirmed(fields.confirmText)) return `请输入确认文本：${DELETE_CONFIRM_TEXT}`;
  return "";
}
