// Listening to the back end's events. The callback is registered on the transport at once, so
// no event is missed while the framework's own registration ("plugin:event|listen") is under
// way; a refused registration is ignored (events reach every window regardless).
import { invoke, onTransportEvent } from "./transport";
import type { EventName, EventPayloads } from "./types";

export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

let nextHandlerId = 1;

/**
 * Listens to one event by name. Answers, once the framework has registered the listener, the
 * function that ends the listening (safe to call more than once).
 */
export async function listen<K extends EventName>(
  event: K,
  handler: (event: BridgeEvent<EventPayloads[K]>) => void,
): Promise<UnlistenFn> {
  const off = onTransportEvent((name, payload) => {
    if (name === event) handler({ event: name, payload: payload as EventPayloads[K] });
  });
  const handlerId = nextHandlerId++;
  let eventId: number | null = null;
  try {
    const answer = await invoke<unknown>("plugin:event|listen", { event, handler: handlerId });
    if (typeof answer === "number") eventId = answer;
  } catch {
    // Registration failures are ignored: the local callback still receives the events.
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    off();
    if (eventId !== null) {
      invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
    }
  };
}

/**
 * Like `listen`, but answers the clean-up at once, for effects: calling it before the
 * registration has finished ends the listening as soon as it does.
 */
export function subscribe<K extends EventName>(
  event: K,
  handler: (event: BridgeEvent<EventPayloads[K]>) => void,
): UnlistenFn {
  let stopped = false;
  let unlisten: UnlistenFn | null = null;
  void listen(event, (e) => {
    if (!stopped) handler(e);
  }).then((fn) => {
    if (stopped) fn();
    else unlisten = fn;
  });
  return () => {
    if (stopped) return;
    stopped = true;
    unlisten?.();
  };
}
