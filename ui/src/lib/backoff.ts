/** Delay before reconnect attempt `attempt` (0 = first retry): doubling from 250 ms, at most 5 s. */
export function reconnectDelay(attempt: number): number {
  const base = 250 * 2 ** Math.max(0, Math.min(attempt, 10));
  return Math.min(base, 5000);
}
