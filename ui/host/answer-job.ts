// A command run through the host's loopback file server instead of the
// script-message bridge, for commands whose answer is large (the scan of a
// folder of ten thousand files): a POST without a body, whose answer is the
// command's {"ok", "value" | "error"} as JSON. The text goes from the
// network straight to the parser, wherever the job runs; it is never a
// script value in the host's process nor a message between WebKit's
// processes.

export type AnswerOutcome =
  | { value: unknown }
  | { error: string }
  /** The file server did not run the command (unreachable, or a host that does not serve it this way). */
  | { unserved: string };

interface Answer {
  ok: boolean;
  value?: unknown;
  error?: string;
}

function isAnswer(value: unknown): value is Answer {
  return typeof value === "object" && value !== null && typeof (value as Answer).ok === "boolean";
}

export async function fetchAnswer(url: string): Promise<AnswerOutcome> {
  let response: Response;
  try {
    response = await fetch(url, { method: "POST", body: "", cache: "no-store", credentials: "omit" });
  } catch (error) {
    return { unserved: error instanceof Error ? error.message : String(error) };
  }
  if (!response.ok) return { unserved: `HTTP ${response.status}` };
  let answer: unknown;
  try {
    answer = await response.json();
  } catch (error) {
    return { unserved: error instanceof Error ? error.message : String(error) };
  }
  if (!isAnswer(answer)) return { unserved: "no answer" };
  return answer.ok ? { value: answer.value ?? null } : { error: answer.error ?? "unknown error" };
}
