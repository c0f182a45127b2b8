// The binary byte path to the desktop host: whole files and their heads are
// read from the host's loopback file server (a GET, with a Range for heads),
// and saves send their bytes as the body of a token-checked POST that runs
// the save command. Bytes never travel as JSON lists of numbers, and the
// host reads, writes and parses them on threads of its own.
//
// The transfers run in a worker, so that the window's thread neither waits
// for the body nor assembles it: a read's buffer comes back by transfer,
// without a copy; a save copies the caller's bytes once and hands the copy
// over. Where no worker can be started (tests without one, a policy that
// forbids it), or once it died, the page runs them itself.
import { runByteJob, type ByteJob, type FileBytes } from "./byte-job";
import type { ByteAnswer, ByteRequest } from "./byte-worker";
import ByteWorker from "./byte-worker?worker&inline";
import { encodeFilePath } from "./file-src";
import { hostBridge, PREVIEW_TEXT } from "./invoke";
import { workerJobs } from "./worker-jobs";

export type { FileBytes } from "./byte-job";

// The host's text for a file that is missing or not a regular file.
const MISSING_FILE = "文件不存在，请重新选择";
// Heads are read up to this many bytes at most (32 MiB).
export const HEAD_READ_CEILING = 33_554_432;

function fileBase(command: string): string {
  const base = hostBridge()?.fileBase;
  if (!base) throw `${PREVIEW_TEXT}（${command}）`;
  return base;
}

const jobs = workerJobs<ByteJob, unknown, ByteAnswer>({
  start: () => new ByteWorker(),
  inPage: runByteJob,
  settle: (answer) => ("error" in answer ? { error: answer.error } : { value: "file" in answer ? answer.file : answer.value }),
});

/** Runs the job in the worker, else in the page. */
function runJob(job: ByteJob): Promise<unknown> {
  return jobs.run(job, (target, id) => {
    if (job.kind === "send") {
      // One copy, whose buffer is then handed over; the caller keeps its bytes.
      const body = job.body.slice();
      const request: ByteRequest = { id, job: { ...job, body } };
      target.postMessage(request, [body.buffer]);
    } else {
      const request: ByteRequest = { id, job };
      target.postMessage(request);
    }
  });
}

// `maxBytes` undefined reads the whole file; otherwise at most that many
// bytes from its start (0 only checks that the file can be read).
export async function readFileBytes(command: string, path: string, maxBytes?: number): Promise<FileBytes> {
  const base = fileBase(command);
  if (!path.startsWith("/")) throw MISSING_FILE;
  const name = path.slice(path.lastIndexOf("/") + 1);
  const url = `${base}${encodeFilePath(path)}/${encodeURIComponent(name)}`;
  return (await runJob({ kind: "read", url, maxBytes })) as FileBytes;
}

// Runs a save command with `bytes` as its byte-array argument.
export async function sendBytes<T>(command: string, args: Record<string, unknown>, bytes: Uint8Array): Promise<T> {
  const base = fileBase(command);
  const url = `${base}commands/${command}?args=${encodeURIComponent(JSON.stringify(args))}`;
  return (await runJob({ kind: "send", url, body: bytes })) as T;
}
