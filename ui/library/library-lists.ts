import type { Page } from "../client";

/** The records of a list answer that may come as a plain list or as a Page. */
export function listOf<T>(answer: T[] | Page<T> | null | undefined): T[] {
  if (!answer) return [];
  if (Array.isArray(answer)) return answer;
  return Array.isArray(answer.list) ? answer.list : [];
}

/** The count of a list answer: a plain list's length, a Page's total, else its list length. */
export function countOf<T>(answer: T[] | Page<T> | null | undefined): number {
  if (!answer) return 0;
  if (Array.isArray(answer)) return answer.length;
  return typeof answer.total === "number" ? answer.total : listOf(answer).length;
}
