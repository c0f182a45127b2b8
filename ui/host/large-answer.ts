// Commands whose answer can be tens of megabytes of JSON. Through the
// script-message bridge such an answer is one string in the host's process,
// serialised again to the web process and parsed on the window's thread,
// and the engine keeps much of that memory long after. Here the command
// runs through the host's file server instead: a worker of its own fetches
// and parses the answer and hands the value over, and is ended at once.
// The caller gets the same value as through the bridge, which remains the
// way where there is no file server, no worker can be started, or the file
// server does not run the command.
import { fetchAnswer, type AnswerOutcome } from "./answer-job";
import type { AnswerRequest } from "./answer-worker";
import AnswerWorker from "./answer-worker?worker&inline";
import { hostBridge, invoke } from "./invoke";

/** The outcome of the job in a worker of its own, or null when no worker can be started or it died. */
function inWorker(url: string): Promise<AnswerOutcome | null> {
  if (typeof Worker === "undefined") return Promise.resolve(null);
  let worker: Worker;
  try {
    worker = new AnswerWorker();
  } catch {
    return Promise.resolve(null);
  }
  return new Promise((resolve) => {
    const end = (outcome: AnswerOutcome | null) => {
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
      resolve(outcome);
    };
    worker.onmessage = (event: MessageEvent<AnswerOutcome>) => end(event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      end(null);
    };
    const request: AnswerRequest = { url };
    worker.postMessage(request);
  });
}

/** Invokes a host command with a large answer; resolves and rejects as `invoke` does. */
export async function invokeLarge<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const base = hostBridge()?.fileBase;
  if (!base) return invoke<T>(command, args);
  const url = `${base}commands/${command}?args=${encodeURIComponent(JSON.stringify(args))}`;
  const outcome = (await inWorker(url)) ?? (await fetchAnswer(url));
  if ("value" in outcome) return outcome.value as T;
  if ("error" in outcome) throw outcome.error;
  return invoke<T>(command, args);
}
