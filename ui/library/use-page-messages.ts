import { useCallback, useEffect, useRef, useState } from "react";
import type { LibraryMessages } from "./use-library-actions";

/** A library page's success line stays this long after an action. */
export const SUCCESS_MS = 3000;

/** The success and error lines of a library page, with the handlers its actions report through. */
export function usePageMessages() {
  const [success, setSuccess] = useState("");
  const [error, setError] = useState("");
  const successTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(successTimer.current), []);

  const showSuccess = useCallback((text: string) => {
    clearTimeout(successTimer.current);
    setSuccess(text);
    successTimer.current = setTimeout(() => setSuccess(""), SUCCESS_MS);
  }, []);
  const clear = useCallback(() => {
    clearTimeout(successTimer.current);
    setSuccess("");
    setError("");
  }, []);
  const dismissSuccess = useCallback(() => setSuccess(""), []);
  const messages: LibraryMessages = { clear, success: showSuccess, error: setError };
  return { success, error, setError, showSuccess, clear, dismissSuccess, messages };
}
