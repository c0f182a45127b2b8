// Runs one command through the file server and parses its answer away from
// the window's thread; the page ends the worker once it has the value, and
// with it everything the parse left behind.
import { fetchAnswer, type AnswerOutcome } from "./answer-job";

export interface AnswerRequest {
  url: string;
}

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<AnswerRequest>) => void) | null;
  postMessage(message: AnswerOutcome): void;
};

scope.onmessage = (event) => {
  void fetchAnswer(event.data.url).then((outcome) => scope.postMessage(outcome));
};
