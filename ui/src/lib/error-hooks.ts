import type { UiMessage } from './protocol';

/**
 * The text logged for an unhandled rejection: an error's message, else the value's JSON text,
 * else its plain text form.
 */
export function describeRejection(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  try {
    const json = JSON.stringify(reason);
    if (typeof json === 'string') return json;
  } catch {
    // Cycles and BigInts cannot be written as JSON; fall through to the plain text.
  }
  return String(reason);
}

export function errorMessageFromEvent(event: ErrorEvent): UiMessage {
  return {
    type: 'error',
    message: event.message,
    filename: event.filename,
    line: event.lineno,
    column: event.colno,
  };
}

/** Forwards window errors and unhandled rejections; returns the function that stops it. */
export function installErrorHooks(send: (message: UiMessage) => void): () => void {
  const onError = (event: ErrorEvent) => send(errorMessageFromEvent(event));
  const onRejection = (event: PromiseRejectionEvent) =>
    send({ type: 'rejection', reason: describeRejection(event.reason) });
  window.addEventListener('error', onError);
  window.addEventListener('unhandledrejection', onRejection);
  return () => {
    window.removeEventListener('error', onError);
    window.removeEventListener('unhandledrejection', onRejection);
  };
}
