// The byte worker: fetches files and sends saves away from the window's
// thread, and hands each file's buffer back without copying it.
import { errorText, runByteJob, type ByteJob, type FileBytes } from "./byte-job";

export interface ByteRequest {
  id: number;
  job: ByteJob;
}

export type ByteAnswer = { id: number; file: FileBytes } | { id: number; value: unknown } | { id: number; error: string };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ByteRequest>) => void) | null;
  postMessage(message: ByteAnswer, transfer?: Transferable[]): void;
};

scope.onmessage = (event) => {
  const { id, job } = event.data;
  runByteJob(job).then(
    (result) => {
      if (job.kind === "send") {
        scope.postMessage({ id, value: result });
        return;
      }
      const file = result as FileBytes;
      scope.postMessage({ id, file }, [file.bytes.buffer as ArrayBuffer]);
    },
    (error: unknown) => scope.postMessage({ id, error: errorText(error) }),
  );
};
