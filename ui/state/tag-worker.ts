// The tag worker: reads and parses tags away from the window's thread and
// hands each picture's buffer back without copying it.
import { runTagJob, type TagJob } from "./tag-job";

export interface TagRequest {
  id: number;
  job: TagJob;
}

export type TagAnswer = { id: number; tags: import("./tag-parse").AudioTags } | { id: number; error: string };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<TagRequest>) => void) | null;
  postMessage(message: TagAnswer, transfer?: Transferable[]): void;
};

scope.onmessage = (event) => {
  const { id, job } = event.data;
  runTagJob(job).then(
    (tags) => scope.postMessage({ id, tags }, tags.artwork ? [tags.artwork.bytes.buffer as ArrayBuffer] : []),
    (error: unknown) => scope.postMessage({ id, error: typeof error === "string" ? error : error instanceof Error ? error.message : String(error) }),
  );
};
