// Listens to a core or page event for the life of a component.
import { useLayoutEffect, useRef } from "react";
import { listen, type EventName, type EventTypes } from "./events";

/**
 * Subscribes in the layout phase, so the listener is in place before any load a
 * component (or its parent) starts from an effect: no event between the load's
 * answer and the subscription is lost. The listener goes on unmount; the latest
 * handler is always the one called.
 */
export function useEvent<E extends EventName>(event: E, handler: (payload: EventTypes[E]) => void): void {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });
  useLayoutEffect(() => listen(event, (p) => latest.current(p)), [event]);
}
