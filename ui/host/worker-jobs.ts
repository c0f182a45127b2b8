// Jobs that run in a worker, away from the window's thread, with the page as
// the fallback: where no worker can be started (tests without one, a policy
// that forbids it), the page runs each job itself, and once the worker dies,
// whatever was in flight and every later job run in the page. Answers go to
// the request they belong to; an answer nobody waits for is dropped.

export interface WorkerJobs<J, R> {
  /** Runs the job; `send` posts it to the worker under the request's id. */
  run(job: J, send: (worker: Worker, id: number) => void): Promise<R>;
}

export function workerJobs<J, R, A extends { id: number }>(options: {
  /** Starts the worker; may throw. */
  start(): Worker;
  /** The same job as the page runs it. */
  inPage(job: J): Promise<R>;
  /** What an answer gives its request. */
  settle(answer: A): { value: R } | { error: unknown };
  /**
   * The worker ends once no job has been in flight for this many
   * milliseconds, and the garbage of its own heap with it (the engine of an
   * idle worker may not collect it for as long as the page lives); the next
   * job starts another.
   */
  idleMs?: number;
}): WorkerJobs<J, R> {
  interface Pending {
    resolve(value: R): void;
    reject(error: unknown): void;
    job: J;
  }
  let worker: Worker | null = null;
  let usable = typeof Worker !== "undefined";
  let nextRequest = 0;
  const waiting = new Map<number, Pending>();
  let idleTimer: ReturnType<typeof setTimeout> | null = null;

  const stopIdleTimer = () => {
    if (idleTimer !== null) clearTimeout(idleTimer);
    idleTimer = null;
  };
  const endWhenIdle = () => {
    if (options.idleMs === undefined || waiting.size > 0 || !worker) return;
    stopIdleTimer();
    idleTimer = setTimeout(() => {
      idleTimer = null;
      if (waiting.size > 0 || !worker) return;
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
      worker = null;
    }, options.idleMs);
  };

  const abandon = () => {
    stopIdleTimer();
    usable = false;
    worker?.terminate();
    worker = null;
    const left = [...waiting.values()];
    waiting.clear();
    for (const pending of left) options.inPage(pending.job).then(pending.resolve, pending.reject);
  };

  const current = (): Worker | null => {
    if (!usable) return null;
    if (worker) return worker;
    try {
      worker = options.start();
    } catch {
      usable = false;
      return null;
    }
    worker.onmessage = (event: MessageEvent<A>) => {
      const pending = waiting.get(event.data.id);
      if (!pending) return; // nobody waits for it any more
      waiting.delete(event.data.id);
      const outcome = options.settle(event.data);
      if ("error" in outcome) pending.reject(outcome.error);
      else pending.resolve(outcome.value);
      endWhenIdle();
    };
    worker.onerror = (event) => {
      event.preventDefault();
      abandon();
    };
    return worker;
  };

  return {
    run(job, send) {
      const target = current();
      if (!target) return options.inPage(job);
      stopIdleTimer();
      return new Promise<R>((resolve, reject) => {
        nextRequest += 1;
        const id = nextRequest;
        waiting.set(id, { resolve, reject, job });
        send(target, id);
      });
    },
  };
}
